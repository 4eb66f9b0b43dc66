#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The debug tab's hand-made command packets and its annotated reply dump,
// free of widgets: the window hands in the typed texts and the link's buffers.
namespace DebugPacket {
// Slot 6 is the first payload slot; the dump separates the header from it.
constexpr int SeparatorBeforeSlot = 6;
const QString Separator = QStringLiteral("---------------------");

const QString LengthAnnotation = QStringLiteral("<- Length of packet");
const QString CommandAnnotation = QStringLiteral("<- Command");
const QString ChecksumAnnotation = QStringLiteral("<- Checksum");
const QString LastByteAnnotation = QStringLiteral("<- Last byte in packet");

// A number typed into a debug field, read as decimal; 0 when it is not a number.
int fieldNumber(const QString &text);

// Lays the first rowCount table rows into packet slots 0..rowCount-1, each the
// low 8 bits of its number. rowText(row) is the text typed in a row, a null
// string for a row without a cell, which counts as 0. Slots from rowCount on
// keep their contents; nothing is written past the packet buffer's last slot,
// and a negative count writes nothing. Returns the number of slots written.
int copyRows(int rowCount, const std::function<QString(int row)> &rowText, unsigned char *packet);

// What the dump says about one slot of a reply whose length byte is length.
QString annotation(int slot, int length, int protocolVersion);

// One dump line: slot, hexadecimal, binary and decimal value, annotation.
QString dumpLine(int slot, unsigned char value, const QString &annotation);

// The whole dump of the 134 kept reply slots, the separator before the payload.
QStringList replyDump(const unsigned char *reply, int protocolVersion);
} // namespace DebugPacket

/*
 * Turns text typed into the debug fields into packet bytes, and renders a reply buffer as
 * annotated text lines. copyRows reads each row through fieldNumber and keeps its low byte.
 * replyDump walks every buffer slot; for each it asks annotation for a label, based on the reply's
 * own length byte and the protocol version, and formats the line with dumpLine.
 */
#include "ui/debugpacket.h"

#include "usbd/commandpacket.h"

#include <QtGlobal>

namespace DebugPacket {

int fieldNumber(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    return ok ? number : 0;
}

int copyRows(int rowCount, const std::function<QString(int row)> &rowText, unsigned char *packet)
{
    const int slots = qBound(0, rowCount, CommandPacket::BufferSize);
    // Only the low byte is kept: 300 typed becomes 44, and -1 becomes 255.
    for (int row = 0; row < slots; ++row)
        packet[row] = static_cast<unsigned char>(fieldNumber(rowText(row)) & 0xFF);
    return slots;
}

QString annotation(int slot, int length, int protocolVersion)
{
    // The checksum and last-byte checks come before the header labels, so they take precedence
    // when the length byte points at the length or command slot. With version 0 and length 10,
    // only slot 11 is marked; with a later version, slots 10 and 11 are both marked as checksum.
    if (protocolVersion == 0) {
        if (slot == length + 1)
            return LastByteAnnotation;
    } else if (slot == length || slot == length + 1) {
        return ChecksumAnnotation;
    }
    if (slot == CommandPacket::SlotLength)
        return LengthAnnotation;
    if (slot == CommandPacket::SlotCommand)
        return CommandAnnotation;
    return QString();
}

QString dumpLine(int slot, unsigned char value, const QString &annotation)
{
    const int number = value;
    return QStringLiteral("%1 0x%2 %3 %4 %5")
        .arg(slot, 3, 10, QLatin1Char(' '))
        .arg(number, 2, 16, QLatin1Char('0'))
        .arg(number, 8, 2, QLatin1Char('0'))
        .arg(number, 3, 10, QLatin1Char(' '))
        .arg(annotation);
}

QStringList replyDump(const unsigned char *reply, int protocolVersion)
{
    // The length comes from the reply itself, so the checksum labels follow whatever the unit
    // sent.
    const int length = reply[CommandPacket::SlotLength];
    QStringList lines;
    lines.reserve(CommandPacket::BufferSize + 1);
    for (int slot = 0; slot < CommandPacket::BufferSize; ++slot) {
        if (slot == SeparatorBeforeSlot)
            lines.append(Separator);
        lines.append(dumpLine(slot, reply[slot], annotation(slot, length, protocolVersion)));
    }
    return lines;
}

} // namespace DebugPacket

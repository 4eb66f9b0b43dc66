#pragma once

#include "device/trxunit.h"

#include <QString>
#include <QStringList>

// Combo lists: the item at index i is what byte i means to the unit.
QStringList powerLevels24(int protocolVersion);
QStringList powerLevels58();
// What outputPower58 shows for a unit without 5.8 GHz radio.
QStringList noPowerLevels();
// 3, 4 or 6 entries, by the unit's bands and protocol.
QStringList radioModeList(const TrxCapabilities &capabilities, int protocolVersion);
QStringList directionList();

// Radio mode byte (slot 8) to radio mode list index; -1 for a byte the unit
// should not send (above 7), so the window shows no item.
int radioModeIndexFromByte(int modeByte, bool has58GHz);
// Radio mode list index to the byte written; -1 for no item (keep the byte read).
int radioModeByteFromIndex(int index, int protocolVersion, bool has58GHz);

// Direction list index from settings slot 6 and slot 13; -1 where the
// protocol gives no direction in the reply.
int directionIndexAtLoad(int directionByte, int pin10Byte, int protocolVersion);

QString addonBoardText(int code);
// MCU model name for an eight-digit signature text, "Unknown" for any other.
QString getModelFromSignature(const QString &signature);

// Firmware 2.1.701 and older has an update.
bool firmwareUpdateAvailable(const TrxVersion &firmware);

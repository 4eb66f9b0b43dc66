#pragma once

#include "device/trxunit.h"

// Reply decoders. Each reads a reply frame of CommandPacket::BufferSize bytes
// indexed by slot (slot 5 echoes the command, the answer starts at slot 6);
// the caller has already checked the echo.

TrxIdentity decodeDeviceInfo(const quint8 *reply); // command 10
TrxCapabilities decodeCapabilities(const quint8 *reply); // command 9
// Command 12: fills the selections by the protocol's rules and keeps the raw
// bytes; slot 14 only when the unit has the 5.8 GHz enable setting.
void decodeSettings(const quint8 *reply, int protocolVersion, const TrxCapabilities &capabilities,
    TrxSettings &settings);
// Commands 14, 16 and 20, and the protocol-0 attach frame: the 11 mask bytes.
QByteArray decodeMask(const quint8 *reply);
// Commands 14 and 16: the band's power index.
int decodeMaskPower(const quint8 *reply);
// Command 24: the 32 label characters as sent, and as shown (padding removed).
QString decodeRawDeviceLabel(const quint8 *reply);
QString decodeDeviceLabel(const quint8 *reply);
quint32 decodeRadioId(const quint8 *reply); // command 22
QByteArray decodeHopTable(const quint8 *reply); // commands 4 and 18: 84 bytes
quint32 decodeUptime(const quint8 *frame); // live-data frames
// Whether a frame carries the uptime: after command 30 the unit keeps sending
// frames that echo 30 with its uptime in slots 6 to 9; any other frame (a
// reply to a query of a load or a store) holds something else there.
bool isLiveDataFrame(const quint8 *frame);

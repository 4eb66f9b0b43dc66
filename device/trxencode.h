#pragma once

#include "device/trxunit.h"

#include <QByteArray>
#include <QString>

// Set-command builders. Each lays the header and payload of one command into
// a packet buffer of CommandPacket::BufferSize bytes, slots 0 to L-1 (L =
// slot 2); the transport appends the checksum when it sends.

// Command 15 (length 23), or command 1 (length 21) on protocol 0: mask bytes
// 0 to 10 in slots 6 to 16, slots 17 to 21 zero, power index in slot 22. A
// power index of -1 (no item: the unit reported a byte outside the power
// list, or the list is empty) writes back powerRead, the byte last read.
void encodeMask24(quint8 *packet, const QByteArray &maskBytes, int powerIndex, quint8 powerRead,
    int protocolVersion);
// Command 17 (length 23), laid out as command 15.
void encodeMask58(quint8 *packet, const QByteArray &maskBytes, int powerIndex, quint8 powerRead);
// Command 13 (length 17). Direction and radio mode follow the protocol's
// rules; a selection of -1 (no item) and the slots the window does not set
// give back the bytes last read from the unit.
void encodeSettings(
    quint8 *packet, const TrxSettings &settings, int protocolVersion, bool has58GHz);
// Command 25 (length 38): 32 Latin-1 bytes, 0 for characters above U+00FF
// and for positions past the end of the text.
void encodeDeviceLabel(quint8 *packet, const QString &label);
// Command 42 (length 7).
void encodeReboot(quint8 *packet);

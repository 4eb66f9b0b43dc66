#pragma once

#include "sim/simunitmodel.h"

#include <QByteArray>

// The unit's reply frames, laid out slot by slot (slot 0 start code 0xCC,
// 1 sub-start code, 2 length L, 3/4 manufacturer id, 5 command echo, payload
// from 6; protocol 1 and later end with the additive checksum in slots L, L+1).
namespace SimUnitReplies {
constexpr quint8 StartCode = 0xCC;
constexpr quint8 SubStartCode = 0x01;
constexpr quint8 ManufacturerHigh = 0x6E;
constexpr quint8 ManufacturerLow = 0x21;
constexpr int SlotLength = 2;
constexpr int SlotCommand = 5;
constexpr int SlotPayload = 6;
constexpr int ProtocolVersionSlot = 23; // in the status frame of protocol 1 and later

// Sum modulo 65536 of the bytes before `length`.
quint16 additiveSum(const QByteArray &frame, int length);
// A frame with the header, the payload from slot 6 and, for protocol >= 1, the
// checksum. Protocol 0: L = slots - 2; protocol >= 1: L = 6 + payload size.
QByteArray frame(int protocol, int command, const QByteArray &payload);
// The payload (slots 6 and up) the unit answers a query with; empty when it has
// no such command. `uptime` is used by the live-data reply.
QByteArray payloadFor(int command, const SimUnitModel &model, const SimUnitSettings &settings,
    quint32 uptime, bool *known);
// The payload of the status frame (command 2): mask and power of 2.4 GHz, and
// for protocol >= 1 the protocol version in slot 23.
QByteArray statusPayload(const SimUnitModel &model, const SimUnitSettings &settings);
} // namespace SimUnitReplies

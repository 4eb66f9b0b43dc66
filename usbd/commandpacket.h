#pragma once

#include <QtGlobal>

// A unit command as it is laid into DMX slots, and its reply, addressed by DMX
// slot number from 0. Protocol 0 packets end at slot L+1 without checksum;
// protocol 1 and later end at slot L-1 and carry a 16-bit additive checksum
// (high byte first) in slots L and L+1.
namespace CommandPacket {
constexpr int BufferSize = 134; // slots 0..133 are kept on the PC

constexpr int SlotStartCode = 0;
constexpr int SlotSubStartCode = 1;
constexpr int SlotLength = 2;
constexpr int SlotManufacturerHigh = 3;
constexpr int SlotManufacturerLow = 4;
constexpr int SlotCommand = 5; // command number, or the reply's echo
constexpr int SlotPayload = 6;

constexpr quint8 StartCode = 0xCC;
constexpr quint8 SubStartCode = 0x01;
constexpr quint8 ManufacturerHigh = 0x6E;
constexpr quint8 ManufacturerLow = 0x21;

// Length byte of a bare query (no payload).
constexpr quint8 QueryLengthProtocol0 = 4;
constexpr quint8 QueryLengthProtocol1 = 6;

// runDmxCommand's codes besides the echoed slot 5.
constexpr int NoReply = 254;
constexpr int ChecksumFailed = 255;

// Sum modulo 65536 of slots 0..length-1 (only those within count).
quint16 additiveChecksum(const quint8 *slots, int length, int count = BufferSize);

// One step of CRC-16 with polynomial 0x1021, MSB first, no reflection, no
// final xor; from 0 this is CRC-16/XMODEM.
quint16 crc16XmodemAdd(quint16 crc, quint8 byte);
} // namespace CommandPacket

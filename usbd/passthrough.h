#pragma once

#include <QtGlobal>
#include <array>

// Byte layouts of the serial pass-through that carries bootloader frames
// through the dongle to the unit.

// v2 dongle: one host-to-device vendor request per piece of at most 12 bytes.
// The byte count rides in the request number (32 + n); the first four bytes
// go in wValue/wIndex, the rest in a data stage that is always 8 bytes long,
// padded with the dongle's expected filler.
namespace V2PassThrough {
constexpr int RequestType = 0x40; // vendor, host-to-device, recipient device
constexpr int MaxBytes = 12;
constexpr int DataStageSize = 8;
constexpr int TimeoutMs = 100;
constexpr char Filler[DataStageSize + 1] = "qwertyui";

struct Request
{
    int request = 0;
    int value = 0;
    int index = 0;
    std::array<char, DataStageSize> dataStage {};
};

// count must be 0..MaxBytes; bytes beyond count in wValue/wIndex are sent as 0.
Request build(const char *data, int count);
} // namespace V2PassThrough

// v3 dongle: an 8-byte header announcing the count, then the bytes in one
// write, then an 8-byte answer that is read and dropped.
namespace SerialOutHeader {
constexpr int Size = 8;
constexpr quint8 Marker = 0x20; // same base as the v2 pass-through requests
constexpr int MaxBytes = 0xFFFF; // the count travels in 16 bits

// Byte 1 marker, 2 count high, 3 count low; the rest is sent as 0.
std::array<quint8, Size> encode(int byteCount);

// Whether an 8-byte answer is the dongle's answer to a pass-through: it
// carries the marker in byte 1, which no other request's answer does where
// the two could meet (the byte poll leaves its byte 1 unused).
inline bool isAnswer(const char *answer)
{
    return static_cast<quint8>(answer[1]) == Marker;
}
} // namespace SerialOutHeader

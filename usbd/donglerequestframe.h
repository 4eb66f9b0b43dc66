#pragma once

#include <QtGlobal>
#include <array>

// How one vendor request travels on the serial (v3) dongle: eight bytes out,
// eight answer bytes back with the same meaning as a control transfer's answer.
namespace DongleRequestFrame {
constexpr int Size = 8;

// Byte 1 request, 2/3 dataA low/high, 4 dataB low, 5 dataB shifted right by
// seven: the dongle firmware reads byte 5 that way, so it must stay seven.
// Bytes 0, 6 and 7 carry nothing and are sent as 0.
std::array<quint8, Size> encode(int request, int dataA, int dataB);
} // namespace DongleRequestFrame

#pragma once

#include <QByteArray>
#include <array>

// A band's frequency mask: index f is base + f MHz, 1 = masked (not used).
// Indices 84 to 87 exist on the wire but carry no frequency.
constexpr int kMaskIndices = 88;
constexpr int kMaskFrequencies = 84;
constexpr int kMaskBytes = 11;

// Within a mask packet or reply.
constexpr int kSlotMask = 6; // 16 slots, 6 to 21; only 6 to 16 carry bits
constexpr int kMaskSlots = 16;
constexpr int kSlotMaskPower = 22;

constexpr int kBaseFrequency24 = 2400;
constexpr int kBaseFrequency58 = 5742;

using MaskEntries = std::array<int, kMaskIndices>;

// Frequency index f lives in bit f mod 8 of mask byte f div 8.
constexpr int maskByteOf(int index)
{
    return index / 8;
}
constexpr int maskBitOf(int index)
{
    return index % 8;
}

// Unpacks the first 11 bytes; bytes missing from a short array read as 0.
MaskEntries unpackMaskBytes(const QByteArray &bytes);
// Packs entries 0 to 87 (non-zero = masked) into 11 bytes.
QByteArray packMaskEntries(const MaskEntries &masked);
bool isIndexMasked(const QByteArray &bytes, int index);

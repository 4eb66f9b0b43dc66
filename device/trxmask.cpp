/*
 * Converts a band mask between 11 packed bytes and 88 per-index flags, index f sitting in bit f
 * mod 8 of byte f div 8; index 84, for example, is bit 4 of byte 10.
 */
#include "device/trxmask.h"

MaskEntries unpackMaskBytes(const QByteArray &bytes)
{
    MaskEntries masked {};
    for (int f = 0; f < kMaskIndices; ++f)
        masked[f] = isIndexMasked(bytes, f) ? 1 : 0;
    return masked;
}

QByteArray packMaskEntries(const MaskEntries &masked)
{
    QByteArray bytes(kMaskBytes, '\0');
    for (int f = 0; f < kMaskIndices; ++f) {
        if (masked[f] != 0)
            bytes[maskByteOf(f)] = char(quint8(bytes[maskByteOf(f)]) | (1u << maskBitOf(f)));
    }
    return bytes;
}

bool isIndexMasked(const QByteArray &bytes, int index)
{
    // An index outside 0 to 87, or one whose byte lies past the end of a short array, reads as not
    // masked.
    if (index < 0 || index >= kMaskIndices || maskByteOf(index) >= bytes.size())
        return false;
    return (quint8(bytes[maskByteOf(index)]) >> maskBitOf(index)) & 1u;
}

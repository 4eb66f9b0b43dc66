/*
 * Computes CRC-16/UMTS bit by bit, most significant bit first, without a lookup table.
 */
#include "sim/crc16umts.h"

namespace {
constexpr quint16 Polynomial = 0x8005;
}

quint16 Crc16Umts::add(quint16 crc, quint8 byte)
{
    // Each of the eight shifts XORs in the polynomial when bit 15 falls out.
    crc ^= static_cast<quint16>(byte) << 8;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ Polynomial)
                             : static_cast<quint16>(crc << 1);
    return crc;
}

quint16 Crc16Umts::of(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char byte : bytes)
        crc = add(crc, static_cast<quint8>(byte));
    return crc;
}

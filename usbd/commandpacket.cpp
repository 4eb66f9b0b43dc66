/*
 * Computes the two 16-bit checks used on command packets: a wrapping additive sum and a bitwise
 * CRC step.
 */
#include "usbd/commandpacket.h"

quint16 CommandPacket::additiveChecksum(const quint8 *slots, int length, int count)
{
    quint16 sum = 0;
    // The count bound keeps reads inside the buffer, and the sum wraps, so 0xFFFF plus 0x02 gives
    // 0x0001.
    for (int i = 0; i < length && i < count; ++i)
        sum = static_cast<quint16>(sum + slots[i]);
    return sum;
}

quint16 CommandPacket::crc16XmodemAdd(quint16 crc, quint8 byte)
{
    constexpr quint16 polynomial = 0x1021;
    crc = static_cast<quint16>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<quint16>((crc & 0x8000) ? (crc << 1) ^ polynomial : crc << 1);
    return crc;
}

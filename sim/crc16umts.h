#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/UMTS (also known as CRC-16/BUYPASS): polynomial 0x8005, initial value
// 0, no reflection, no final xor. Firmware package records and the unit's
// bootloader frames end with it, high byte first.
namespace Crc16Umts {
quint16 add(quint16 crc, quint8 byte);
quint16 of(const QByteArray &bytes);
} // namespace Crc16Umts

/*
 * Writes the six header slots every command packet starts with; length and command are cut to a
 * byte, and the payload and checksum are left to the caller.
 */
#include "device/trxpacket.h"

using namespace CommandPacket;

void layPacketHeader(quint8 *packet, int length, int command)
{
    packet[SlotStartCode] = StartCode;
    packet[SlotSubStartCode] = SubStartCode;
    packet[SlotLength] = quint8(length);
    packet[SlotManufacturerHigh] = ManufacturerHigh;
    packet[SlotManufacturerLow] = ManufacturerLow;
    packet[SlotCommand] = quint8(command);
}

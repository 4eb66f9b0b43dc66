#pragma once

#include "usbd/commandpacket.h"

// Lays slots 0 to 5 of a command packet: start code, sub-start code, length,
// manufacturer id, command.
void layPacketHeader(quint8 *packet, int length, int command);

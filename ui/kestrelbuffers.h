#pragma once

#include "usbd/commandpacket.h"

// The window's copies of the dongle's four DMX buffers, 134 slots each, as the
// debug tab collects them slot by slot. Slots outside the four buffers are
// ignored rather than written past the end.
class KestrelBuffers
{
public:
    static constexpr int BufferCount = 4;
    static constexpr int SlotCount = CommandPacket::BufferSize;

    void store(int buffer, int slot, int value)
    {
        if (contains(buffer, slot))
            buffers[buffer][slot] = value;
    }
    // 0 for a slot never stored or outside the buffers.
    int value(int buffer, int slot) const
    {
        return contains(buffer, slot) ? buffers[buffer][slot] : 0;
    }

private:
    static bool contains(int buffer, int slot)
    {
        return buffer >= 0 && buffer < BufferCount && slot >= 0 && slot < SlotCount;
    }

    int buffers[BufferCount][SlotCount] {};
};

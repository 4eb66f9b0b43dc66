/*
 * Checks a received frame step by step before its protocol version is believed: header bytes and
 * status command, then length, checksum bounds, checksum and version range.
 */
#include "usbd/attachframe.h"

#include "usbd/commandpacket.h"

namespace AttachFrame {

int protocolVersion(const quint8 *frame)
{
    using namespace CommandPacket;
    if (frame[SlotStartCode] != StartCode || frame[SlotSubStartCode] != SubStartCode
        || frame[SlotManufacturerHigh] != ManufacturerHigh
        || frame[SlotManufacturerLow] != ManufacturerLow || frame[SlotCommand] != StatusCommand)
        return NotAStatusFrame;
    const int length = frame[SlotLength];
    // A frame too short to carry a version has no checksum: only the exact protocol-0 length 21
    // counts, as version 0, and lengths 0 to 20 and 22 are rejected.
    if (length < ProtocolVersionMinLength)
        return length == Protocol0Length ? 0 : NotAStatusFrame;
    // The checksum slots must lie within the kept slots to be checked.
    if (length + 1 >= BufferSize)
        return NotAStatusFrame;
    // For example, with length 25, slots 0 to 24 are summed and compared with slot 25 as the high
    // byte and slot 26 as the low byte.
    if (additiveChecksum(frame, length) != (frame[length] << 8 | frame[length + 1]))
        return NotAStatusFrame;
    const int version = frame[SlotProtocolVersion];
    return version >= 1 && version <= NewestProtocol ? version : NotAStatusFrame;
}

} // namespace AttachFrame

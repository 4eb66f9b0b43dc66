#pragma once

#include <QtGlobal>

// The frame a unit sends when the dongle starts DMX: its answer to the
// dongle's default output, a protocol-0 query for the status (command 2).
// The unit's protocol version is taken from it, so it is believed only once
// it is checked to be that answer, whole.
namespace AttachFrame {
constexpr int StatusCommand = 2;
// Protocol 0: start code to power byte (slot 22), no checksum.
constexpr int Protocol0Length = 21;
// Later protocols carry their version in slot 23 and a checksum.
constexpr int ProtocolVersionMinLength = 23;
constexpr int SlotProtocolVersion = 23;
// The protocol versions units speak; any other byte in slot 23 is no version.
constexpr int NewestProtocol = 2;

constexpr int NotAStatusFrame = -1;

// The unit's protocol version (0, 1 or 2) from an input frame of
// CommandPacket::BufferSize slots, or NotAStatusFrame when the frame is not
// an intact status answer: another reply, a frame shifted or cut on the line,
// or a version that does not exist.
int protocolVersion(const quint8 *frame);
} // namespace AttachFrame

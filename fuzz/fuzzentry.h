#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The fuzzed entry points, shared by the libFuzzer targets and the replay
// test so that both run exactly the same code. Each takes one input as
// libFuzzer hands it over and returns the invariant the input broke, or an
// empty text. Memory faults are left to the sanitizers.
namespace FuzzEntry {

// Drops the program's diagnostic log: printing it would dominate the run time.
// RAVIX_FUZZ_VERBOSE=1 in the environment keeps it, for studying one input.
void silenceLog();

// The input as the text of a firmware package file, read by RFP::loadRFP, and
// the raw bytes through RFP::verifyRFP.
QString firmwarePackage(const uint8_t *data, size_t size);

// The input as a reply frame of CommandPacket::BufferSize bytes (cut, or
// padded with zeros) through every reply decoder, the texts the window shows
// of them, and the transport's checksum check Usbd::checkIntegrity.
QString replyFrame(const uint8_t *data, size_t size);

// The input as what a unit's serial bootloader answers during an upload of a
// small package. Byte 0 chooses the dongle: bit 0 set means a second-generation
// dongle (12-byte pass-through pieces), clear a third-generation one. Every
// further byte is the answer to the next poll (each poll and each send takes
// one virtual millisecond), except escape 0xFF followed by n:
//   n = 0      the link fails (TransportError),
//   n = 0xFF   the answer 0xFF,
//   otherwise  one poll that finds nothing after waiting n * 8 ms,
// and a lone 0xFF at the end is the answer 0xFF. Once the input is spent the
// unit stays silent until the handshake has timed out twice or the frame's
// reply window has run out; then the upload is asked to stop. An upload that
// keeps running long after that, or that waits without polling, counts as a
// hang.
QString bootloaderUpload(const uint8_t *data, size_t size);

} // namespace FuzzEntry

#pragma once

// Vendor request numbers the dongle firmware understands. Each answers 8
// bytes; byte 0 is unused, data start at byte 1.
namespace RequestCode {
constexpr int SetDmxSlot = 1; // A = value, B = slot
constexpr int GetDmxSlot = 2; // B = slot; [2] value
constexpr int SwapDmxOutBuffer = 3;
constexpr int RestoreDefaultBuffer = 4;
constexpr int SwapDmxInBuffer = 5;
constexpr int GetDongleVersion = 16; // [1] major, [2] minor, [3]*256+[4] build
constexpr int DmxOff = 17;
constexpr int GetDongleBootloaderVersion = 18; // as GetDongleVersion
constexpr int GetRavixInfo = 19; // [1] unit present, [2] interface state
constexpr int InitDongleDmx = 20;
constexpr int GetDongleBufferSlot = 21; // A = slot, B = buffer; [2] value
constexpr int DmxInBufferReady = 22; // [2] ready flag
constexpr int RebootDongle = 23;
constexpr int SerialDataIn = 24; // [2] byte available, [3] the byte, [7] logged
constexpr int EnterUpdaterMode = 25;
constexpr int SerialDataFlushOut = 26;
constexpr int SerialDataFlushIn = 27;
constexpr int GetDongleHardwareVersion = 28; // [1] hardware revision
constexpr int GetDmxSlotBulk = 30; // B = first slot; [1]..[7] seven slots
constexpr int SerialDataOutBase = 32; // v2 pass-through: 32 + byte count, host-to-device
constexpr int EnterDongleBootloader = 64;
} // namespace RequestCode

// Every request answers this many bytes.
constexpr int RequestReplySize = 8;

// Whether a request may be sent again when its answer did not come: only
// where a second copy leaves the dongle as one would.
//  - reads and the readiness poll (2, 16, 18, 19, 21, 22, 28, 30) change nothing;
//  - a slot write (1) writes the same value to the same slot again;
//  - swapping in a fresh input frame (5), DMX off (17), starting DMX (20) and
//    the pass-through flushes (26, 27) end in the same state when repeated.
// Never repeated: the output swap (3) puts the packet on the wire once more,
// so the unit would run a set command twice (the command layer resends whole
// queries itself); a serial byte poll (24) takes a byte out of the dongle's
// pipe with every answer; restoring the default buffer (4), reboots and mode
// changes (23, 25, 64) act on the dongle as a whole; the pass-through (32 + n)
// would hand the unit its bytes twice.
namespace RequestCode {
// Sends of a repeatable request whose answer did not come, the first included.
constexpr int RepeatedAttempts = 3;

constexpr bool isRepeatable(int code)
{
    switch (code) {
    case SetDmxSlot:
    case GetDmxSlot:
    case SwapDmxInBuffer:
    case GetDongleVersion:
    case DmxOff:
    case GetDongleBootloaderVersion:
    case GetRavixInfo:
    case InitDongleDmx:
    case GetDongleBufferSlot:
    case DmxInBufferReady:
    case SerialDataFlushOut:
    case SerialDataFlushIn:
    case GetDongleHardwareVersion:
    case GetDmxSlotBulk:
        return true;
    default:
        return false;
    }
}
} // namespace RequestCode

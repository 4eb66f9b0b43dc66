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

#pragma once

// Time budgets of the third-generation dongle's serial line (57600 baud 8N1
// behind a USB-serial chip that hands bytes on in packets, after its latency
// timer of 1 ms or 16 ms runs out).
namespace SerialLineTiming {
constexpr unsigned BaudRate = 57600;
constexpr unsigned BitsPerByte = 10; // start, 8 data, stop
// Read and write time-out of one exchange, on top of its bytes' time on the line.
constexpr unsigned TimeoutMs = 100;
// The read time-out while the dongle does not answer: a probe, not a wait.
constexpr unsigned SilentProbeMs = 50;
// After a time-out the rest of a late answer is awaited this long, so it
// cannot arrive in the middle of the next exchange.
constexpr unsigned LateAnswerWaitMs = 200;
// The line counts as quiet after this long without a byte; longer than the
// slower latency timer.
constexpr unsigned QuietLineMs = 20;
// Bound of the whole catch-up, for a line that never falls quiet.
constexpr unsigned CatchUpMaxMs = 500;

// Milliseconds that `bytes` bytes spend on the line, rounded up.
constexpr unsigned lineTimeMs(int bytes)
{
    return (static_cast<unsigned>(bytes) * BitsPerByte * 1000 + BaudRate - 1) / BaudRate;
}
} // namespace SerialLineTiming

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
// An answer that did not come in time is still awaited, before the next
// request goes out, until this long after its last byte was due or heard:
// longer than the longest reply window the program gives the unit behind the
// dongle (2000 ms for a bootloader frame, whose pass-through answer the
// dongle may send only once the frame is out), with the 8-byte answer's time
// on the line (under 2 ms) and the slower latency timer (16 ms) on top.
// Anything the dongle sends after that is dropped as a straggler before it
// could be read as the next answer (the line keeps the order of answers).
constexpr unsigned LateAnswerMaxMs = 2500;
// While such answers are awaited, the dongle counts as not answering only
// after this long without an answer: the longest reply window the program
// gives the unit (2000 ms for a bootloader frame), so that an answer held
// back that long is not taken for a hung dongle.
constexpr unsigned LateAnswerSilenceMs = 2000;
// The line counts as quiet after this long without a byte; longer than the
// slower latency timer.
constexpr unsigned QuietLineMs = 20;
// Bound of a drain, for a line that never falls quiet.
constexpr unsigned CatchUpMaxMs = 500;

// Milliseconds that `bytes` bytes spend on the line, rounded up.
constexpr unsigned lineTimeMs(int bytes)
{
    return (static_cast<unsigned>(bytes) * BitsPerByte * 1000 + BaudRate - 1) / BaudRate;
}
} // namespace SerialLineTiming

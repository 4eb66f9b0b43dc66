#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <deque>
#include <random>
#include <vector>

// The third-generation dongle's serial line as the PC sees it: the dongle's
// UART at 57600 baud 8N1 (about 174 us a byte) into an FTDI USB-serial chip,
// which hands received bytes to the host in USB packets: when its latency
// timer runs out (1 ms or 16 ms; the timer runs freely, so a byte waits up to
// one period) or when 62 bytes have collected. Answers can be held back
// (USB hub, busy dongle), split in two, cut short or lose bytes on the way.
//
// Bytes go in when the dongle answers and come out at the time they reach
// the host. A host purge drops what has reached the host, not what is still
// on its way. Times are microseconds on the caller's clock. Thread-safe.
class SimSerialLine
{
public:
    static constexpr qint64 ByteUs = 10 * 1000000 / 57600; // start, 8 data, stop bits
    static constexpr int PacketPayload = 62; // a 64-byte USB packet less 2 status bytes
    static constexpr int AnyRequest = -1;

    struct Timing
    {
        bool paced = false; // 57600 baud both ways; off: bytes take no time
        int latencyTimerMs = 0; // 0: no USB packets, bytes pass on as they arrive
        int jitterMaxUs = 0; // each answer starts up to this much later
    };

    enum class FaultKind { Late, Split, Short, Lost };
    struct Fault
    {
        FaultKind kind = FaultKind::Late;
        int request = AnyRequest; // request code, 32 for the pass-through, -1 any answer
        int nth = 1; // the nth answer of that request from now on; 0: at random
        int percent = 0; // nth 0: the chance of each answer
        int value = 0; // Late/Split: ms held back; Short: bytes kept; Lost: bytes lost
    };

    void setTiming(const Timing &timing);
    Timing timing() const;
    void setSeed(quint32 seed);
    void addFault(const Fault &fault);
    void clearFaults();
    int faultsLeft() const; // one-off faults not yet applied

    // Parses and applies one line-model setting, as the simulator's option and
    // control line take it (see help()); false with a reason when it is not one.
    bool apply(const QByteArray &setting, QString *error);
    static QString help();

    // The dongle answers `bytes` to a request of `request`, whose own `requestBytes`
    // reached it by nowUs (they are paced on the line first).
    void send(const QByteArray &bytes, int request, int requestBytes, qint64 nowUs);
    QByteArray take(int maxBytes, qint64 nowUs);
    int available(qint64 nowUs) const;
    // When the first byte not yet taken reaches the host (perhaps already
    // past); -1 when none is left.
    qint64 nextArrivalUs() const;
    void purgeArrived(qint64 nowUs);
    void clear(); // the dongle restarted: nothing more comes

private:
    struct Byte
    {
        char value;
        qint64 atHostUs;
    };
    bool takesFault(Fault &fault, int request);
    qint64 deliveryUs(qint64 atChipUs) const;

    mutable QMutex mutex;
    Timing settings;
    std::vector<Fault> faults;
    std::vector<int> answersSeen; // per fault: answers of its request counted so far
    std::mt19937 random { 1 };
    std::deque<Byte> bytes; // ordered by arrival at the host
    qint64 lineFreeUs = 0; // the dongle's UART is busy until then
};

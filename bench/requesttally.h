#pragma once

#include <QMutex>
#include <QtGlobal>
#include <array>

// Counts the dongle requests a run actually made, by kind, and turns them into
// the waits the link must keep for them: 10 ms after every slot write, 20 ms
// after an output swap, 10 ms after an input swap, 10 ms after every readiness
// answer "not ready", 10 ms before the length read, and 500 ms after every
// setting group written during a store. That sum is the floor of a load or a
// store: the time it would take with dongle, unit and program all infinitely fast.
class RequestTally
{
public:
    static constexpr int SlotWriteWaitMs = 10;
    static constexpr int SwapOutWaitMs = 20;
    static constexpr int SwapInWaitMs = 10;
    static constexpr int NotReadyWaitMs = 10;
    static constexpr int BeforeLengthReadWaitMs = 10;
    static constexpr int StoredItemWaitMs = 500;

    struct Counts
    {
        std::array<int, 256> requests {}; // by request number
        int notReadyAnswers = 0; // readiness polls answered "not ready"
        int settingPackets = 0; // packets carrying a set-command (a deploy item)
        int total() const;
        Counts operator-(const Counts &earlier) const;
    };

    // One request frame as written to the dongle, and its 8-byte answer.
    void requestSent(int request, int dataA, int dataB);
    void answerReceived(const quint8 *answer);

    Counts snapshot() const;

    // The mandated waits of the requests in counts; with storedItems, also the
    // pause after every setting group (the store's rule).
    static qint64 mandatedWaitMs(const Counts &counts, bool storedItems);
    // How many separate waits those are.
    static int mandatedWaits(const Counts &counts, bool storedItems);

private:
    mutable QMutex mutex;
    Counts counts;
    int lastRequest = -1;
};

#pragma once

// A unit bootloader reduced to a script: every single handshake byte and
// every complete frame it receives takes the next scripted answer. It keeps
// what arrived, piece by piece, on a virtual clock.

#include "firmware/bootloaderlink.h"
#include "sim/virtualclock.h"
#include "usbd/dongletype.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>
#include <deque>
#include <functional>

class ScriptedLink : public BootloaderLink
{
public:
    // Answer for a message that the unit does not answer at all.
    static constexpr int Silent = -3;

    explicit ScriptedLink(VirtualClock &clock, int type = DongleV3) : clock(clock), type(type) { }

    // Each handshake byte sent takes one of these answers, in order.
    void answerHandshake(std::initializer_list<int> answers)
    {
        for (int answer : answers)
            script.push_back({ false, answer });
    }
    // Each complete frame (length field + 2 bytes) takes one of these answers.
    void answerFrames(std::initializer_list<int> answers)
    {
        for (int answer : answers)
            script.push_back({ true, answer });
    }
    void answerFrames(int answer, int count)
    {
        for (int i = 0; i < count; ++i)
            script.push_back({ true, answer });
    }

    int serialDataOut(int bytesToSend, const char *data) override
    {
        pieceSizes.append(bytesToSend);
        pending.append(data, bytesToSend);
        clock.sleepMs(sendCostMs);
        const bool frame = !script.empty() && script.front().frame;
        if (frame) {
            if (pending.size() < 2)
                return 0;
            const int size = ((quint8(pending[0]) << 8) | quint8(pending[1])) + 2;
            if (pending.size() < size)
                return 0;
        }
        complete(frame);
        return 0;
    }

    int serialDataIn() override
    {
        clock.sleepMs(pollCostMs);
        ++polls;
        if (onPoll)
            onPoll();
        if (!answers.empty() && answers.front().readyAt <= clock.nowMs()) {
            const int value = answers.front().value;
            answers.pop_front();
            return value;
        }
        return NothingWaiting;
    }

    void serialDataFlushInBuffer() override
    {
        ++flushes;
        answers.clear();
    }

    bool lateAnswerAwaited() const override { return lateAnswer; }
    int dongleType() const override { return type; }
    QMutex *usbLock() override { return &lock; }

    // Everything the unit received: handshake bytes and whole frames, in order.
    QVector<QByteArray> messages;
    QVector<qint64> messageTimes;
    // The bytes of the frames answered "accepted", in order.
    QByteArray acceptedImage;
    // Size of every serialDataOut call.
    QVector<int> pieceSizes;
    int flushes = 0;
    int polls = 0;
    // What lateAnswerAwaited() tells.
    bool lateAnswer = false;
    // Runs on every poll, on the thread that polls.
    std::function<void()> onPoll;

    int replyDelayMs = 3;
    int pollCostMs = 1;
    int sendCostMs = 1;
    QMutex lock { QMutex::Recursive };

private:
    struct Step
    {
        bool frame;
        int answer;
    };
    struct Answer
    {
        int value;
        qint64 readyAt;
    };

    void complete(bool frame)
    {
        messages.append(pending);
        messageTimes.append(clock.nowMs());
        int answer = Silent;
        if (!script.empty()) {
            answer = script.front().answer;
            script.pop_front();
        }
        if (frame && answer == 0x11)
            acceptedImage += pending;
        pending.clear();
        if (answer != Silent)
            answers.push_back({ answer, clock.nowMs() + replyDelayMs });
    }

    VirtualClock &clock;
    int type;
    std::deque<Step> script;
    std::deque<Answer> answers;
    QByteArray pending;
};

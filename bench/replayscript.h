#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

// What the program did on the dongle's line, in order: each request frame it
// wrote and each sleep it made. A bare client replays it on the same modelled
// line, so that the program is set against the same requests and waits
// without the program around them.
class ReplayScript
{
public:
    struct Step
    {
        QByteArray frame; // a request frame to write, its 8-byte answer to read
        int sleepMs = 0; // or a sleep
    };

    void frameWritten(const QByteArray &frame);
    void slept(int ms);
    int mark() const; // the position now
    QList<Step> stepsSince(int mark) const;

private:
    mutable QMutex mutex;
    QList<Step> steps;
};

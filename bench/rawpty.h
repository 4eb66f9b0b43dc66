#pragma once

#include <QByteArray>
#include <QtGlobal>

// The dongle's pseudo-terminal opened as plainly as a program can: a raw
// 57600 8N1 line, blocking writes, and reads that wait in poll(). The bare
// loops that set the floor of a measurement run on it.
class RawPty
{
public:
    static constexpr int AnswerTimeoutMs = 1000;

    RawPty() = default;
    ~RawPty();
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;

    bool open(const QByteArray &path);
    void close();

    bool writeAll(const void *bytes, int count);
    // Waits up to AnswerTimeoutMs for exactly count bytes.
    bool readExactly(void *bytes, int count);
    // One 8-byte request frame out, its 8-byte answer in.
    bool exchange(const quint8 *frame, quint8 *answer);

private:
    int fd = -1;
};

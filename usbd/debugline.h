#pragma once

#include <QtGlobal>

// Diagnostic lines for the hot paths (every dongle request, every firmware
// frame), written as qDebug() writes them but formatted without a debug stream
// or Qt's printf: both cost more than the request the line describes. The
// lines go to the installed message handler like any qDebug() line. A line is
// cut at 255 bytes.

// printf-style, as qDebug("...", ...).
void debugLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Stream-style, as qDebug() << ...: items separated by single spaces, texts
// unquoted. Written when the statement ends.
class DebugLine
{
public:
    DebugLine() = default;
    ~DebugLine();
    DebugLine(const DebugLine &) = delete;
    DebugLine &operator=(const DebugLine &) = delete;

    DebugLine &operator<<(const char *text);
    DebugLine &operator<<(int value);
    DebugLine &operator<<(qint64 value);

private:
    static constexpr int Capacity = 255;
    void separate();
    void append(const char *bytes, int count);

    char line[Capacity];
    int length = 0;
};

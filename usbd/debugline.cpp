/*
 * Formats diagnostic lines in fixed stack buffers and passes them to Qt's message output under the
 * default category, skipping all formatting while debug output is off. The printf form formats and
 * writes at once, while the stream form gathers items in its object and writes them from the
 * destructor.
 */
#include "usbd/debugline.h"

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int LineBytes = 256;

bool debugEnabled()
{
    // The check qDebug() makes before it formats anything.
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

void writeLine(const char *text, int length)
{
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    qt_message_output(QtDebugMsg, context, QString::fromLatin1(text, length));
}
} // namespace

void debugLine(const char *format, ...)
{
    if (!debugEnabled())
        return;
    char line[LineBytes];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole line would need, so a longer line is cut to the 255
    // bytes actually written, and a negative result writes nothing.
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length >= 0)
        writeLine(line, std::min(length, LineBytes - 1));
}

DebugLine::~DebugLine()
{
    if (debugEnabled())
        writeLine(line, length);
}

DebugLine &DebugLine::operator<<(const char *text)
{
    separate();
    append(text, int(std::strlen(text)));
    return *this;
}

DebugLine &DebugLine::operator<<(int value)
{
    return *this << qint64(value);
}

DebugLine &DebugLine::operator<<(qint64 value)
{
    separate();
    // Twenty-four bytes hold any qint64 in decimal, which needs at most 20 characters including
    // the minus sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    append(digits, int(end - digits));
    return *this;
}

void DebugLine::separate()
{
    if (length > 0)
        append(" ", 1);
}

void DebugLine::append(const char *bytes, int count)
{
    // Text beyond the 255-byte capacity is dropped without notice, and the buffer is never
    // null-terminated, so the stored length alone bounds what gets written.
    count = std::min(count, Capacity - length);
    std::memcpy(line + length, bytes, size_t(count));
    length += count;
}

#include "usbd/debugline.h"

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {
constexpr int LineBytes = 256;
} // namespace

void debugLine(const char *format, ...)
{
    // The check qDebug() makes before it formats anything.
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled())
        return;
    char line[LineBytes];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    qt_message_output(
        QtDebugMsg, context, QString::fromLatin1(line, std::min(length, LineBytes - 1)));
}

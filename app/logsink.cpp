#include "app/logsink.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const logFileName = "ravix-log.txt";

namespace {

// The main thread and the firmware upload thread both log; one lock around
// each open-append-close keeps their lines whole.
QMutex &logFileMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &logDirectoryValue()
{
    static QString directory;
    return directory;
}

std::atomic_bool fileEnabled { false };
std::atomic<TerminalEcho> terminalEcho { TerminalEcho::None };

// The failure the reporter is told about, once; guarded by failureMutex.
QMutex &failureMutex()
{
    static QMutex mutex;
    return mutex;
}
LogFailureReporter &failureReporter()
{
    static LogFailureReporter reporter;
    return reporter;
}
QString &failureMessage()
{
    static QString message;
    return message;
}

void printToTerminal(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void tellFailure(const LogFailureReporter &reporter, const QString &message)
{
    if (reporter)
        reporter(message);
    else
        printToTerminal(message);
}

void noteLogFailure(const QString &path, const QString &reason)
{
    LogFailureReporter reporter;
    QString message;
    {
        QMutexLocker locker(&failureMutex());
        if (!failureMessage().isEmpty())
            return;
        failureMessage() = QStringLiteral("The log file %1 cannot be written (%2); the "
                                          "program goes on without it.")
                               .arg(path, reason);
        message = failureMessage();
        reporter = failureReporter();
    }
    // Told outside the lock: a reporter may log.
    tellFailure(reporter, message);
}

bool echoes(QtMsgType type)
{
    switch (terminalEcho.load()) {
    case TerminalEcho::Everything:
        return true;
    case TerminalEcho::Warnings:
        return type != QtDebugMsg && type != QtInfoMsg;
    case TerminalEcho::None:
        return false;
    }
    return false;
}

} // namespace

QString formatLogLine(QtMsgType type, const QString &message)
{
    // Plain concatenation: a "%1" inside the message is written as it is.
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: ") + message;
    case QtWarningMsg:
        return QStringLiteral("Warning: ") + message;
    case QtCriticalMsg:
        return QStringLiteral("Critical: ") + message;
    case QtFatalMsg:
        return QStringLiteral("Fatal: ") + message;
    default:
        return QString();
    }
}

bool appendLogLine(const QString &path, const QString &line, QString *error)
{
    QMutexLocker locker(&logFileMutex());
    QFile file(path);
    // Unbuffered: a failed write is seen here with the system's reason (a
    // full disk, a file-size limit), not lost in a buffer flushed later.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    errno = 0;
    const bool written = file.write(bytes) == bytes.size();
    // A write cut short after some bytes leaves the file without an error of
    // its own; the system's reason is in errno.
    const int writeErrno = errno;
    if (!written && error)
        *error = file.error() != QFileDevice::NoError ? file.errorString()
            : writeErrno != 0 ? QString::fromLocal8Bit(std::strerror(writeErrno))
                              : QStringLiteral("the line was written only in part");
    file.close();
    return written;
}

void setLogDirectory(const QString &logDirectory)
{
    QMutexLocker locker(&logFileMutex());
    logDirectoryValue() = logDirectory;
}

QString logFilePath()
{
    QMutexLocker locker(&logFileMutex());
    return logDirectoryValue() + QLatin1String(logFileName);
}

void setLogFailureReporter(const LogFailureReporter &reporter)
{
    QString message;
    {
        QMutexLocker locker(&failureMutex());
        failureReporter() = reporter;
        message = failureMessage();
    }
    // A failure before the reporter existed (during the banner) is told now.
    if (!message.isEmpty() && reporter)
        reporter(message);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (echoes(type))
        printToTerminal(qFormatLogMessage(type, context, message));
    const QString line = formatLogLine(type, message);
    if (type == QtFatalMsg)
        std::abort();
    if (!fileEnabled)
        return;
    const QString path = logFilePath();
    QString error;
    if (path == QLatin1String(logFileName))
        noteLogFailure(path, QStringLiteral("no folder to keep it in"));
    else if (!appendLogLine(path, line, &error))
        noteLogFailure(path, error);
}

QtMessageHandler installLogSink(const QString &logDirectory)
{
    setLogDirectory(logDirectory);
    fileEnabled = true;
    return qInstallMessageHandler(logMessageHandler);
}

QtMessageHandler installTerminalSink(TerminalEcho echo)
{
    terminalEcho = echo;
    return qInstallMessageHandler(logMessageHandler);
}

bool terminalDiagnosticsWanted(const QStringList &arguments, const QString &loggingRules)
{
    if (arguments.contains(QStringLiteral("verbose")))
        return true;
    // For instance "*.debug=true" or "default.debug=true".
    const QStringList rules = QString(loggingRules)
                                  .replace(QLatin1Char(';'), QLatin1Char('\n'))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &rule : rules) {
        const QString compact = rule.simplified().remove(QLatin1Char(' '));
        if ((compact.startsWith(QLatin1String("*.debug="))
                || compact.startsWith(QLatin1String("*="))
                || compact.startsWith(QLatin1String("default.debug="))
                || compact.startsWith(QLatin1String("default=")))
            && compact.endsWith(QLatin1String("=true")))
            return true;
    }
    return false;
}

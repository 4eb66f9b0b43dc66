#include "app/logsink.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>
#include <cstdlib>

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

void appendLogLine(const QString &path, const QString &line)
{
    QMutexLocker locker(&logFileMutex());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out << line << '\n';
    out.flush();
    file.close();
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

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context)
    const QString line = formatLogLine(type, message);
    if (type == QtFatalMsg)
        std::abort();
    appendLogLine(logFilePath(), line);
}

QtMessageHandler installLogSink(const QString &logDirectory)
{
    setLogDirectory(logDirectory);
    return qInstallMessageHandler(logMessageHandler);
}

#pragma once

#include "firmware/avrduderunner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

// A stand-in for the avrdude programmer: a shell script named avrdude that
// records its working directory and its arguments (one per line, exactly as
// received), prints the given output and exits with the given status. With
// waitForRelease it first writes its arguments, then waits (at most ten
// seconds) until the test creates the release file, so the test can look at
// the program while the programmer is still running.
class AvrdudeStandIn
{
public:
    explicit AvrdudeStandIn(const QString &directory) : dir(directory) { }

    bool install(
        int exitStatus, const QByteArray &output = QByteArray(), bool waitForRelease = false) const
    {
        if (!QDir().mkpath(dir.path()))
            return false;
        QByteArray script = "#!/bin/sh\n";
        script += "pwd > " + quoted(directoryFile()) + "\n";
        script += "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + quoted(argumentsFile())
            + ".part\n";
        script += "mv " + quoted(argumentsFile()) + ".part " + quoted(argumentsFile()) + "\n";
        if (waitForRelease)
            script += "i=0\nwhile [ ! -e " + quoted(releaseFile())
                + " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n";
        if (!output.isEmpty())
            script += "cat <<'EOF_OUTPUT'\n" + output + "\nEOF_OUTPUT\n";
        script += "exit " + QByteArray::number(exitStatus) + "\n";
        return installScript(script);
    }

    // A stand-in that runs the given shell script instead.
    bool installScript(const QByteArray &script) const
    {
        if (!QDir().mkpath(dir.path()))
            return false;
        QFile file(program());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) < 0)
            return false;
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return dir.filePath("avrdude"); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString argumentsFile() const { return dir.filePath("arguments.txt"); }
    QString directoryFile() const { return dir.filePath("directory.txt"); }
    QString releaseFile() const { return dir.filePath("release"); }

    bool ran() const { return QFile::exists(argumentsFile()); }
    QStringList arguments() const { return lines(argumentsFile()); }
    QString workingDirectory() const { return lines(directoryFile()).value(0); }
    bool release() const
    {
        QFile file(releaseFile());
        return file.open(QIODevice::WriteOnly);
    }

    static QByteArray quoted(const QString &path)
    {
        // Test folders never hold a single quote.
        return "'" + QFile::encodeName(path) + "'";
    }

private:
    static QStringList lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    QDir dir;
};

// Runs the programmer and waits (in real time, with events) until it has ended.
inline AvrdudeOutcome runToEnd(AvrdudeRunner &runner, const AvrdudeCommand &command)
{
    QSignalSpy finished(&runner, &AvrdudeRunner::finished);
    if (!runner.start(command))
        return AvrdudeOutcome();
    if (finished.isEmpty() && !finished.wait(20000))
        return AvrdudeOutcome();
    return finished.first().first().value<AvrdudeOutcome>();
}

inline AvrdudeOutcome runToEnd(const AvrdudeCommand &command, int timeLimitMs = 20000)
{
    AvrdudeRunner runner(timeLimitMs);
    return runToEnd(runner, command);
}

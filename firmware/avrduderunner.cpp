#include "firmware/avrduderunner.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QProcess>

namespace {

// Logs and keeps every complete line; a last line without its end waits for
// the final call.
void takeLines(QProcess &process, QByteArray &pending, QStringList &lines, bool final)
{
    pending += process.readAll();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(pending.left(end)).trimmed();
        pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        qDebug() << "AvrdudeRunner: run:" << line;
        lines.append(line);
    }
    if (final && !pending.trimmed().isEmpty()) {
        const QString line = QString::fromLocal8Bit(pending).trimmed();
        qDebug() << "AvrdudeRunner: run:" << line;
        lines.append(line);
        pending.clear();
    }
}

} // namespace

AvrdudeOutcome AvrdudeRunner::run(const AvrdudeCommand &command) const
{
    AvrdudeOutcome outcome;
    if (command.program.isEmpty()) {
        qDebug() << "AvrdudeRunner: run: avrdude not found";
        outcome.status = AvrdudeOutcome::NotFound;
        return outcome;
    }

    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(command.workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        qDebug() << "AvrdudeRunner: run: could not start" << command.program
                 << process.errorString();
        outcome.status = AvrdudeOutcome::FailedToStart;
        return outcome;
    }

    const QDeadlineTimer deadline(timeLimitMs);
    QByteArray pending;
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForReadyRead(OutputPollMs);
        takeLines(process, pending, outcome.output, false);
    }
    if (process.state() != QProcess::NotRunning) {
        qDebug() << "AvrdudeRunner: run: no end within" << timeLimitMs << "ms, stopping it";
        process.kill();
        process.waitForFinished();
        takeLines(process, pending, outcome.output, true);
        outcome.status = AvrdudeOutcome::TimedOut;
        return outcome;
    }
    takeLines(process, pending, outcome.output, true);

    if (process.exitStatus() == QProcess::CrashExit) {
        outcome.status = AvrdudeOutcome::Crashed;
    } else {
        outcome.status = AvrdudeOutcome::Finished;
        outcome.exitCode = process.exitCode();
    }
    qDebug() << "AvrdudeRunner: run: exit code" << outcome.exitCode;
    return outcome;
}

/*
 * Runs avrdude in a process group of its own and turns its merged output into kept lines, live log
 * lines, progress signals and one finished() outcome. start() resets the per-run state and wires
 * the process's signals. readOutput() cuts the bytes into lines for takeLine(), and showProgress()
 * reads the bar from complete lines and from the unfinished tail. The time limit, cancel() and the
 * destructor stop the group through stopGroup(), whose recorded status end() reports once the
 * process finishes. end() acts once per run, since it clears process.
 */
#include "firmware/avrduderunner.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// A QProcess whose child leads a process group of its own, so the programmer
// and whatever it forks can be stopped together.
class AvrdudeChildProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    // setpgid(0, 0) makes the child's pid its group id, which is why the started handler can store
    // processId() as the group to kill.
    void setupChildProcess() override
    {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        ::setpgid(0, 0);
    }
};

namespace {
const char *const logPrefix = "AvrdudeRunner: run:";
} // namespace

AvrdudeRunner::AvrdudeRunner(int timeLimitMs, QObject *parent)
    : QObject(parent), timeLimitMs(timeLimitMs)
{
    qRegisterMetaType<AvrdudeOutcome>();
    timeLimit.setSingleShot(true);
    // The run is not ended here: the kill makes the process finish, and the finished handler then
    // reports TimedOut through stopStatus.
    connect(&timeLimit, &QTimer::timeout, this, [this] {
        qDebug() << logPrefix << "no end within" << this->timeLimitMs << "ms, stopping it";
        stopStatus = AvrdudeOutcome::TimedOut;
        stopGroup();
    });
}

AvrdudeRunner::~AvrdudeRunner()
{
    if (process) {
        // Disconnecting first keeps the finished handler from calling end() and emitting during
        // destruction; the group is then killed and waited on for up to a second.
        process->disconnect(this);
        stopGroup();
        process->waitForFinished(1000);
    }
}

bool AvrdudeRunner::isRunning() const
{
    return process != nullptr;
}

qint64 AvrdudeRunner::processGroup() const
{
    return group;
}

bool AvrdudeRunner::start(const AvrdudeCommand &command)
{
    if (process)
        return false;
    // Reset before the checks, so a start refused for an empty program leaves no state of an
    // earlier run.
    outcome = AvrdudeOutcome();
    pending.clear();
    loggedLines = 0;
    lastPhase.clear();
    lastPercent = -1;
    stopping = false;
    group = 0;
    if (command.program.isEmpty()) {
        qDebug() << logPrefix << "avrdude not found";
        return false;
    }

    process = new AvrdudeChildProcess(this);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setWorkingDirectory(command.workingDirectory);
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyRead, this, &AvrdudeRunner::readOutput);
    // Until started fires, group stays 0 and stopGroup falls back to killing the direct child.
    connect(process, &QProcess::started, this, [this] { group = process->processId(); });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qDebug() << logPrefix << "could not start" << process->program() << process->errorString();
        end(AvrdudeOutcome::FailedToStart);
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus exitStatus) {
            readOutput();
            if (!pending.trimmed().isEmpty())
                takeLine(pending);
            pending.clear();
            // stopping wins over the exit status, so a killed run reports TimedOut or Cancelled,
            // not Crashed.
            if (stopping)
                end(stopStatus);
            else if (exitStatus == QProcess::CrashExit)
                end(AvrdudeOutcome::Crashed);
            else
                end(AvrdudeOutcome::Finished, exitCode);
        });
    process->start(QIODevice::ReadOnly);
    timeLimit.start(timeLimitMs);
    return true;
}

void AvrdudeRunner::cancel()
{
    if (!process)
        return;
    qDebug() << logPrefix << "cancelled, stopping it";
    stopStatus = AvrdudeOutcome::Cancelled;
    stopGroup();
}

// Setting stopping first makes the finished handler report stopStatus; the negative pid addresses
// the whole group.
void AvrdudeRunner::stopGroup()
{
    stopping = true;
    // The whole group: a programmer that forked leaves no child running on.
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    else if (process)
        process->kill();
}

void AvrdudeRunner::readOutput()
{
    if (!process)
        return;
    pending += process->readAll();
    burst.clear();
    // avrdude ends its lines with '\n'; a progress bar on a terminal redraws with '\r'.
    for (;;) {
        // Finds the first '\n' or '\r'; a "\r\n" pair yields an empty line that takeLine drops.
        int end = -1;
        for (int i = 0; i < pending.size(); ++i)
            if (pending.at(i) == '\n' || pending.at(i) == '\r') {
                end = i;
                break;
            }
        // With no line end, pending is cut into MaxLineBytes pieces: 2500 bytes give two lines of
        // 1024, and 452 bytes stay pending.
        if (end < 0 && pending.size() > MaxLineBytes)
            end = MaxLineBytes;
        if (end < 0)
            break;
        // A cut that falls on an ordinary byte keeps it as the start of the next piece; a real
        // line end is removed with its line.
        const bool cut = end == MaxLineBytes && pending.at(end) != '\n' && pending.at(end) != '\r';
        takeLine(pending.left(end));
        pending.remove(0, cut ? end : end + 1);
    }
    if (!burst.isEmpty())
        emit outputLines(burst);
    burst.clear();
    // A progress bar drawn without a line end stays in pending, so the tail is checked on every
    // read.
    showProgress(QString::fromLocal8Bit(pending));
}

void AvrdudeRunner::takeLine(const QByteArray &bytes)
{
    const QString line = QString::fromLocal8Bit(bytes).trimmed();
    if (line.isEmpty())
        return;
    if (loggedLines < LiveLoggedLines) {
        qDebug() << logPrefix << line;
        ++loggedLines;
    }
    outcome.output.append(line);
    // droppedLines counts what fell off the front, so droppedLines plus output.size() is the total
    // line count.
    if (outcome.output.size() > KeptLines) {
        outcome.output.removeFirst();
        ++outcome.droppedLines;
    }
    showProgress(line);
    burst.append(line);
    if (burst.size() > KeptLines)
        burst.removeFirst();
}

void AvrdudeRunner::showProgress(const QString &text)
{
    // Without a terminal avrdude draws "Writing | ####" one '#' per 2 %; on a
    // terminal it redraws the line with the percentage.
    static const QRegularExpression bar(
        QStringLiteral("(Reading|Writing) \\| (#*)\\s*(\\|\\s*(\\d+)%)?"));
    const QRegularExpressionMatch match = bar.match(text);
    if (!match.hasMatch())
        return;
    // Without a percentage the '#' count gives it: 25 hashes give 50; either way it is capped at
    // 100.
    const int percent = match.captured(4).isEmpty() ? qMin(100, 2 * match.captured(2).size())
                                                    : qMin(100, match.captured(4).toInt());
    const QString phase = match.captured(1);
    // The tail is reread on every read, so repeated draws of the same state emit nothing.
    if (phase == lastPhase && percent == lastPercent)
        return;
    lastPhase = phase;
    lastPercent = percent;
    emit progress(phase, percent);
}

void AvrdudeRunner::end(AvrdudeOutcome::Status status, int exitCode)
{
    timeLimit.stop();
    if (!process)
        return;
    // Whatever the programmer left behind in its group ends with it.
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    process->disconnect(this);
    process->deleteLater();
    process = nullptr;
    group = 0;

    outcome.status = status;
    outcome.exitCode = exitCode;
    // For example, 500 lines with 200 logged live and 200 kept give notLogged 300 and lastLines
    // 200, so 100 are reported as dropped and the last 200 are logged.
    const int notLogged = outcome.droppedLines + outcome.output.size() - loggedLines;
    if (notLogged > 0) {
        const int lastLines = qMin(notLogged, int(outcome.output.size()));
        qDebug() << logPrefix << notLogged - lastLines << "lines of output were dropped; the last"
                 << lastLines << "lines follow";
        for (const QString &line : outcome.output.mid(outcome.output.size() - lastLines))
            qDebug() << logPrefix << line;
    }
    qDebug() << logPrefix << "exit code" << outcome.exitCode;
    emit finished(outcome);
}

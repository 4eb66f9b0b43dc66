#pragma once

#include "firmware/avrdudecommand.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class AvrdudeChildProcess;

// How one run of the programmer ended.
struct AvrdudeOutcome
{
    enum Status {
        Finished, // ended by itself; exitCode holds its exit status
        NotFound, // no avrdude in the tool folder or on the PATH
        FailedToStart,
        Crashed,
        TimedOut, // still running at the time limit; it was stopped
        Cancelled, // stopped on request
    };

    Status status = NotFound;
    int exitCode = -1;
    // Its standard output and error, line by line: the last KeptLines lines.
    QStringList output;
    // Lines that came before those and were let go.
    int droppedLines = 0;
};

// Runs avrdude as a child process with an argument list (never through a
// shell) and reports through signals, so the caller's event loop keeps
// running. avrdude and everything it starts form one process group, which
// the time limit, cancel() and the end of the run stop as a whole. Its output
// is kept to a bound: the last KeptLines lines in memory; in the log the first
// LiveLoggedLines lines as they come and, at the end, a note of what was left
// out followed by the last lines.
class AvrdudeRunner : public QObject
{
    Q_OBJECT

public:
    // Writing the dongle's flash takes well under a minute.
    static constexpr int DefaultTimeLimitMs = 180000;
    static constexpr int KeptLines = 200;
    static constexpr int LiveLoggedLines = 200;
    // A longer line is cut into pieces of this many bytes.
    static constexpr int MaxLineBytes = 1024;

    explicit AvrdudeRunner(int timeLimitMs = DefaultTimeLimitMs, QObject *parent = nullptr);
    ~AvrdudeRunner() override;

    // Starts the run; false (and finished() not emitted) when no program is
    // named or another run is still going.
    bool start(const AvrdudeCommand &command);
    // Stops a running programmer and everything it started.
    void cancel();
    bool isRunning() const;
    // The process group id of the running programmer; 0 when none runs.
    qint64 processGroup() const;

signals:
    // New complete lines, in order; a burst longer than KeptLines is cut to its last lines.
    void outputLines(const QStringList &lines);
    // avrdude's progress bar: the phase ("Reading", "Writing") and its percentage.
    void progress(const QString &phase, int percent);
    void finished(const AvrdudeOutcome &outcome);

private:
    void readOutput();
    void takeLine(const QByteArray &bytes);
    void showProgress(const QString &text);
    void stopGroup();
    void end(AvrdudeOutcome::Status status, int exitCode = -1);

    int timeLimitMs;
    AvrdudeChildProcess *process = nullptr;
    QTimer timeLimit;
    AvrdudeOutcome outcome;
    QByteArray pending;
    QStringList burst;
    int loggedLines = 0;
    qint64 group = 0;
    QString lastPhase;
    int lastPercent = -1;
    bool stopping = false;
    AvrdudeOutcome::Status stopStatus = AvrdudeOutcome::Cancelled;
};

Q_DECLARE_METATYPE(AvrdudeOutcome)

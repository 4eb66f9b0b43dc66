#pragma once

#include "bench/probemarker.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// A program launched the plain way (posix_spawn), with the launch probe
// preloaded, its output in a log file and its markers on a pipe. Its peak
// memory is read from its own VmHWM: the ru_maxrss of a spawned child also
// counts the memory of the process it was spawned from.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child that is still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // environment: variables set on top of this process's (an empty value unsets one).
    bool start(const QString &program, const QStringList &arguments,
        const QMap<QByteArray, QByteArray> &environment, const QString &probe,
        const QString &logPath);

    pid_t pid() const { return childPid; }
    // Monotonic ns taken right before the launch.
    qint64 launchedNs() const { return launchNs; }

    // Waits up to timeoutMs for the named marker; its value (a time for
    // events), or -1.
    qint64 waitForMarker(const QByteArray &name, int timeoutMs);

    // CPU time of its live threads so far, in ms (from /proc), -1 when gone.
    double cpuMs() const;
    // Peak resident memory of the running child in KiB (VmHWM), -1 when gone.
    qint64 peakResidentKib() const;

    // SIGTERM unless it already ended, then reap it; false when it had to be killed.
    bool stop(int timeoutMs);
    // Waits for the child to end by itself; false on time-out.
    bool waitForExit(int timeoutMs);
    int exitStatus() const { return status; }

private:
    bool reap(int timeoutMs);

    pid_t childPid = -1;
    int markerFd = -1;
    qint64 launchNs = 0;
    QByteArray pending; // marker text not yet ended by a line end
    QList<ProbeMarker> markers;
    int status = 0;
};

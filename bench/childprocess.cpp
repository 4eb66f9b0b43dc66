/*
 * Launches and watches one child program for measurement. start() spawns it with stdin from
 * /dev/null, stdout and stderr in a log file, LD_PRELOAD set to the probe, and the write end of a
 * pipe at the descriptor that RAVIX_PROBE_FD names. waitForMarker() collects the newline-ended
 * marker lines from the read end. cpuMs() and peakResidentKib() read /proc for the live pid.
 * stop(), waitForExit() and the destructor all go through reap(), which sets childPid to -1 once
 * waitpid has collected the child.
 */
#include "bench/childprocess.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
// The child learns this descriptor number only through the environment variable below.
constexpr int ProbeFdInChild = 9;
constexpr int ReapPollMs = 5;
const char *const ProbeFdVariable = "RAVIX_PROBE_FD";

// Copies this process's environment without any variable named in changes, then appends each
// change that has a non-empty value. Example: with FOO=1 in the environment, the change FOO → ""
// drops FOO and adds nothing.
std::vector<QByteArray> environmentWith(const QMap<QByteArray, QByteArray> &changes)
{
    std::vector<QByteArray> result;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        // An entry without '=' gives indexOf -1, and left(-1) then returns the whole entry as its
        // name.
        const QByteArray name = variable.left(variable.indexOf('='));
        if (!changes.contains(name))
            result.push_back(variable);
    }
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        if (!change.value().isEmpty())
            result.push_back(change.key() + '=' + change.value());
    }
    return result;
}
} // namespace

ChildProcess::~ChildProcess()
{
    // A child that is still running is killed outright and then waited for without a time limit.
    if (childPid > 0) {
        ::kill(childPid, SIGKILL);
        reap(-1);
    }
    if (markerFd >= 0)
        ::close(markerFd);
}

bool ChildProcess::start(const QString &program, const QStringList &arguments,
    const QMap<QByteArray, QByteArray> &environment, const QString &probe, const QString &logPath)
{
    int pipeFds[2];
    // Both ends are close-on-exec, so the child inherits only the copy that the dup2 action makes.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    markerFd = pipeFds[0];
    // Picks a target that differs from the write end's own number, so the dup2 action always makes
    // a new descriptor.
    const int childFd = pipeFds[1] == ProbeFdInChild ? ProbeFdInChild + 1 : ProbeFdInChild;

    // The probe's variables are inserted after the caller's, so they replace any same-named
    // entries the caller passed.
    QMap<QByteArray, QByteArray> changes = environment;
    changes.insert(ProbeFdVariable, QByteArray::number(childFd));
    changes.insert("LD_PRELOAD", QFile::encodeName(probe));
    const std::vector<QByteArray> variables = environmentWith(changes);
    std::vector<char *> envp;
    for (const QByteArray &variable : variables)
        envp.push_back(const_cast<char *>(variable.constData()));
    envp.push_back(nullptr);

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words { path };
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (const QByteArray &word : words)
        argv.push_back(const_cast<char *>(word.constData()));
    argv.push_back(nullptr);

    const QByteArray log = QFile::encodeName(logPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before exec; the log is truncated on every launch.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // dup2 clears close-on-exec on the copy, so only the probe's end is inherited.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], childFd);

    // Taken before the spawn call, so the launch time includes the cost of the spawn itself.
    launchNs = monotonicNs();
    const int result
        = posix_spawn(&childPid, path.constData(), &actions, nullptr, argv.data(), envp.data());
    // The actions and the parent's write end are released whatever the spawn returned; without the
    // parent's copy, markerFd reads end of file once no child holds the write end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (result != 0) {
        // With childPid at -1, stop() and the destructor skip kill; markerFd stays open until the
        // destructor closes it.
        childPid = -1;
        return false;
    }
    return true;
}

qint64 ChildProcess::waitForMarker(const QByteArray &name, int timeoutMs)
{
    // Markers already read are checked first, so asking again for a name seen earlier returns at
    // once; markers are never removed.
    const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
    for (;;) {
        for (const ProbeMarker &marker : markers) {
            if (marker.name == name)
                return marker.value;
        }
        // Integer division truncates, so less than one millisecond left counts as a time-out
        // instead of a poll with 0.
        const qint64 remainingMs = (deadline - monotonicNs()) / 1000000;
        if (remainingMs <= 0 || markerFd < 0)
            return -1;
        pollfd p { markerFd, POLLIN, 0 };
        // A time-out or an interrupted poll goes back round the loop, where the deadline check
        // ends the wait.
        if (::poll(&p, 1, int(remainingMs)) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(markerFd, chunk, sizeof chunk);
        if (n <= 0) {
            // The child has gone: no marker will come.
            ::close(markerFd);
            // With markerFd at -1, the next pass returns -1 unless an already parsed marker
            // matches.
            markerFd = -1;
            continue;
        }
        pending.append(chunk, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            ProbeMarker marker;
            // Lines that do not parse are dropped; an unfinished line stays in pending until its
            // newline arrives in a later read.
            if (parseProbeMarker(pending.left(end), &marker))
                markers << marker;
            pending.remove(0, end + 1);
        }
    }
}

double ChildProcess::cpuMs() const
{
    // The scheduler's own account, in nanoseconds, of every thread alive now;
    // finer than the clock ticks of /proc/<pid>/stat.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(childPid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    double ns = 0;
    for (const QString &thread : threads) {
        QFile schedstat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue; // the thread has just ended
        // Adds the first field of each thread's schedstat; a thread that has ended is left out, so
        // later readings can be lower.
        ns += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

qint64 ChildProcess::peakResidentKib() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(childPid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Example: "VmHWM:\t  12345 kB" gives 12345 once the label, the spaces and the unit are
        // stripped.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    return reap(timeoutMs);
}

bool ChildProcess::stop(int timeoutMs)
{
    if (childPid <= 0)
        return true;
    ::kill(childPid, SIGTERM);
    // SIGTERM was sent just above to let the child exit by itself; SIGKILL follows only if it is
    // not reaped within timeoutMs.
    if (reap(timeoutMs))
        return true;
    ::kill(childPid, SIGKILL);
    reap(-1);
    return false;
}

// timeoutMs < 0 waits for ever.
bool ChildProcess::reap(int timeoutMs)
{
    if (childPid <= 0)
        return true;
    // With a negative timeout, waitpid blocks instead of polling and the deadline is never
    // checked.
    const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
    for (;;) {
        // The wait status is stored for exitStatus().
        const pid_t done = ::waitpid(childPid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == childPid) {
            childPid = -1;
            return true;
        }
        // EINTR retries; any other waitpid error returns false and leaves childPid as it was.
        if (done < 0 && errno != EINTR)
            return false;
        // Otherwise the loop sleeps ReapPollMs before it polls again, so the time-out is met to
        // within a few milliseconds.
        if (timeoutMs >= 0 && monotonicNs() >= deadline)
            return false;
        ::usleep(ReapPollMs * 1000);
    }
}

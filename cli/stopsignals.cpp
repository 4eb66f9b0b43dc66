#include "cli/stopsignals.h"

#include "cli/ravixcli.h"

#include <QIODevice>
#include <QSocketNotifier>
#include <QTextStream>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int StopSignalNumbers[] = { SIGINT, SIGTERM, SIGHUP };

int wakePipe[2] = { -1, -1 };
RavixCli *interruptedCli = nullptr;
std::function<void(int)> notifyStop;
std::atomic_int firstSignal { 0 };
// Standard output was closed when the tool started.
bool outputWasClosed = false;

// Async-signal-safe only: atomics and write().
void onStopSignal(int number)
{
    int expected = 0;
    firstSignal.compare_exchange_strong(expected, number);
    const char interruptNumber = interruptedCli ? char(interruptedCli->interrupt()) : 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &interruptNumber, 1);
}

bool isOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

// Opens path on exactly the descriptor given (the lowest free one is it,
// as the ones below it are open).
void reopenOn(int descriptor, const char *path, int flags)
{
    const int opened = ::open(path, flags);
    if (opened >= 0 && opened != descriptor) {
        ::dup2(opened, descriptor);
        ::close(opened);
    }
}

} // namespace

void StopSignals::guardClosedStandardStreams()
{
    if (!isOpen(STDIN_FILENO))
        reopenOn(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (!isOpen(STDOUT_FILENO)) {
        outputWasClosed = true;
        reopenOn(STDOUT_FILENO, "/dev/full", O_WRONLY);
    }
    if (!isOpen(STDERR_FILENO))
        reopenOn(STDERR_FILENO, "/dev/null", O_WRONLY);
}

bool StopSignals::install(RavixCli *cli, QObject *parent, const std::function<void(int)> &notify)
{
    // A write to a closed pipe fails with EPIPE instead of killing the tool.
    std::signal(SIGPIPE, SIG_IGN);
    // Non-blocking: the handler never waits, and the pending notices can be
    // taken at the end without waiting for one.
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    notifyStop = notify;
    auto *notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { tellPending(); });
    interruptedCli = cli;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: a stop never ends an exchange halfway.
    action.sa_flags = SA_RESTART;
    for (const int number : StopSignalNumbers)
        ::sigaction(number, &action, nullptr);
    return true;
}

void StopSignals::tellPending()
{
    char interruptNumber = 1;
    while (wakePipe[0] >= 0 && ::read(wakePipe[0], &interruptNumber, 1) == 1) {
        if (notifyStop)
            notifyStop(interruptNumber);
    }
}

int StopSignals::receivedSignal()
{
    return firstSignal;
}

int StopSignals::checkedExitCode(QTextStream &out, QTextStream &err, int code)
{
    out.flush();
    if (out.status() == QTextStream::Ok)
        return code;
    // As the GNU tools do: output that was lost is a failure of its own.
    const QString reason = outputWasClosed ? QString::fromLocal8Bit(std::strerror(EBADF))
        : out.device()                     ? out.device()->errorString()
                                           : QString();
    err << "ravix-cli: write error: " << reason << '\n';
    err.flush();
    return RavixCli::ExitFailed;
}

void StopSignals::endBySignalIfStopped()
{
    const int number = firstSignal;
    if (number == 0)
        return;
    std::signal(number, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, number);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    std::raise(number);
}

void StopSignals::resetForTest()
{
    firstSignal = 0;
    outputWasClosed = false;
    char stale = 0;
    while (wakePipe[0] >= 0 && ::read(wakePipe[0], &stale, 1) == 1) { }
}

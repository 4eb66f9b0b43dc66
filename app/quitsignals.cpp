/*
 * Turns SIGTERM, SIGHUP and SIGINT into quitRequested through a pipe. The handler writes the
 * signal number as one byte. A socket notifier on the read end wakes the event loop, which drains
 * the pipe and emits one signal per byte.
 */
#include "app/quitsignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int QuitSignalNumbers[] = { SIGTERM, SIGHUP, SIGINT };
int wakePipe[2] = { -1, -1 };

// Async-signal-safe: one write().
void onQuitSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // The pipe is made only once per process. If pipe2 fails, no notifier exists and no handler is
    // installed.
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // The read end is non-blocking, so this loop ends when the pipe is empty instead of
        // stalling the event loop.
        while (::read(wakePipe[0], &byte, 1) == 1)
            emit quitRequested(int(byte));
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupted carry on.
    action.sa_flags = SA_RESTART;
    for (const int number : QuitSignalNumbers)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Defaults are restored only when the handlers were installed; the pipe stays open.
    if (!notifier)
        return;
    for (const int number : QuitSignalNumbers)
        std::signal(number, SIG_DFL);
}

#pragma once

#include <QString>
#include <functional>

class QObject;
class QTextStream;
class RavixCli;

// How ravix-cli meets the ways a shell, a terminal or a pipe ends it, so that
// a unit being written is never cut short by them:
// - SIGINT, SIGTERM and SIGHUP (Ctrl-C, `timeout`, a service stop, a closed
//   terminal) are all taken as Ctrl-C: the first lets the current unit finish,
//   the second cancels it at its next safe point;
// - SIGPIPE is ignored: a closed pipe only means the output goes nowhere;
// - once the work has ended, the tool ends by the signal that stopped it, so
//   a calling shell (and a loop around the tool) sees it.
namespace StopSignals {

// A standard descriptor that is closed at start would be given to the next
// file the tool opens (a dongle's port), which would then receive the tool's
// text: closed input and error are pointed at /dev/null, a closed output at
// /dev/full, so that whatever is written there fails and is reported at the end.
void guardClosedStandardStreams();

// Installs the handlers. A signal calls cli's interrupt() (atomics only) and
// wakes the event loop, which then calls notify with the interrupt's number
// (1 or 2). The wake-up notifier is a child of parent. False when no pipe
// could be made (the handlers are then not installed).
bool install(RavixCli *cli, QObject *parent, const std::function<void(int)> &notify);

// Calls notify for every stop that came and was not told yet: a signal that
// arrives as the work ends is told before the tool ends by it.
void tellPending();

// The first stop signal received, 0 while none came.
int receivedSignal();

// The exit code once the work is done: when text written to standard output
// was lost, "ravix-cli: write error: reason" on err and 1, else code.
int checkedExitCode(QTextStream &out, QTextStream &err, int code);

// Ends the process by the stop signal it received, with the signal's default
// action; returns only when no stop signal came.
void endBySignalIfStopped();

// For tests: forgets the received signal and the state of the standard streams.
void resetForTest();

} // namespace StopSignals

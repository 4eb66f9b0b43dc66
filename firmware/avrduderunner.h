#pragma once

#include "firmware/avrdudecommand.h"

#include <QStringList>

// How one run of the programmer ended.
struct AvrdudeOutcome
{
    enum Status {
        Finished, // ended by itself; exitCode holds its exit status
        NotFound, // no avrdude in the tool folder or on the PATH
        FailedToStart,
        Crashed,
        TimedOut, // still running at the time limit; it was killed
    };

    Status status = NotFound;
    int exitCode = -1;
    QStringList output; // its standard output and error, line by line
};

// Runs avrdude as a child process with an argument list and waits for it,
// logging each output line as it arrives. The wait blocks the calling thread
// without running its event loop (the dongle is closed and usbLock held
// meanwhile); the time limit keeps a hung programmer from freezing the
// program for good.
class AvrdudeRunner
{
public:
    // Writing the dongle's flash takes well under a minute.
    static constexpr int DefaultTimeLimitMs = 180000;
    static constexpr int OutputPollMs = 100;

    explicit AvrdudeRunner(int timeLimitMs = DefaultTimeLimitMs) : timeLimitMs(timeLimitMs) { }

    AvrdudeOutcome run(const AvrdudeCommand &command) const;

private:
    int timeLimitMs;
};

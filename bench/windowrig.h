#pragma once

#include "bench/benchprompt.h"
#include "bench/countingclock.h"
#include "bench/countingserialdevice.h"
#include "bench/replayscript.h"
#include "bench/requesttally.h"
#include "sim/simusbhost.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class Configurator;
class Usbd;

// The program's window and dongle link as the program builds and wires them,
// on the production serial layer (through a counting wrapper) and the real
// clock (through a counting wrapper), shown on Qt's offscreen platform. No USB
// dongle of the machine joins in: the USB host is an empty simulated one.
class WindowRig
{
public:
    explicit WindowRig(const QByteArray &donglePort);
    ~WindowRig();

    bool dongleOpen() const;

    // A timed stretch of the program's work and the requests made in it.
    struct Interval
    {
        qint64 elapsedUs = -1; // -1: the work did not complete
        RequestTally::Counts requests;
        qint64 sleptMs = 0; // what the program asked the clock to sleep
        double cpuMs = 0; // CPU time this process spent meanwhile
        QList<ReplayScript::Step> script; // its request frames and sleeps, in order
    };

    // Presses "Connect" and runs the event loop until the load ends; times it
    // from the unit's attachment to "Load Complete!" (within timeoutMs).
    Interval connectAndLoad(int timeoutMs);

    // Queues the given deploy items, presses "Store and Disconnect" and times it.
    Interval store(const QList<int> &items);

    // Starts a unit firmware upload of the package file through the window's
    // Start button and runs the event loop until the window reports its end;
    // the end text ("Update complete!" and so on), empty after timeoutMs.
    QString upload(const QString &packageFile, int timeoutMs);
    // Presses "Store and Disconnect" as a user would, whatever it leads to.
    void clickStore();

    // Runs the event loop until the unit has gone (after a store), or timeoutMs.
    bool waitForUnload(int timeoutMs);
    // Runs the event loop for ms.
    void idle(int ms);

    QStringList statusLines() const;
    QStringList boxes() const { return prompt.boxes; }
    // What the window shows as the dongle's firmware version.
    QString dongleVersionText() const;

private:
    ReplayScript script;
    RequestTally tally;
    CountingSerialDevice serial { &tally };
    CountingClock clock;
    SimUsbHost noUsbDongles;
    BenchPrompt prompt;
    QTemporaryDir logFolder; // the device logs a store writes
    std::unique_ptr<Usbd> usbd;
    std::unique_ptr<Configurator> window;
};

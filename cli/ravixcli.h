#pragma once

#include "device/profile.h"
#include "device/trxunit.h"

#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <functional>

class Clock;
class EventDriver;
class Usbd;

// The command-line tool's core: the subcommands on a dongle link, a clock and
// two output streams, so the same flows run in the program and in tests.
class RavixCli
{
public:
    enum ExitCode {
        ExitOk = 0,
        ExitFailed = 1, // the unit, the dongle or the upload failed
        ExitVerifyFailed = 2, // written, but read back different
        ExitUsage = 3,
        ExitBadInput = 4, // a profile or package that cannot be used; nothing written
    };

    RavixCli(Usbd *usbd, Clock *clock, EventDriver *driver, QTextStream &out, QTextStream &err);

    // Runs one command line (program name excluded, global options already taken).
    int run(const QStringList &arguments);

    // Asks a fleet run to end after the current unit, and any wait to end now.
    void requestStop() { stopRequested = true; }
    // Asks the current unit's work to end at once (an upload is cut short).
    void requestCancel()
    {
        stopRequested = true;
        cancelRequested = true;
    }
    // Ctrl-C: the first asks to stop, the second to cancel; returns which one
    // this was (1 or 2). Touches atomics only, so a signal handler may call it.
    int interrupt()
    {
        if (!stopRequested.exchange(true))
            return 1;
        cancelRequested = true;
        return 2;
    }
    // What the user is told after the first or the second Ctrl-C, by what the
    // tool is doing.
    QString interruptNotice(int interruptNumber) const;

    // Whether the progress goes to a terminal: a bar redrawn in place, else
    // one line per tenth of the upload.
    bool progressOnTerminal = false;

    // How long a single-unit command waits for the dongle and the unit.
    qint64 unitWaitMs = 10000;
    // Called when a fleet unit is done and the tool waits for it to go (for the simulator).
    std::function<void()> unitDone;

private:
    // Waiting.
    bool waitUntil(const std::function<bool()> &done, qint64 maxMs);
    bool waitForDongle(qint64 maxMs);
    bool connectUnit(qint64 maxMs);
    bool waitForUnitGone();
    bool readUnit(TrxUnit &unit);
    // The open dongle has stopped answering (its firmware hung).
    bool dongleSilent() const;
    void sayDongleSilent();

    // Subcommands.
    int info(bool json);
    int saveProfile(const QString &fileName);
    int apply(const QString &fileName, const QString &labelTemplate, bool fleet);
    int dump(const QString &fileName);
    int flash(const QString &packageFile, bool fleet);

    // One unit of apply; fills the report's line.
    struct UnitOutcome
    {
        QString serial;
        QString label;
        QString result;
        bool ok = false;
        int code = ExitOk;
    };
    int applyToUnit(
        const QJsonObject &profile, const QString &labelTemplate, int number, UnitOutcome &outcome);
    int flashUnit(const QString &packageFile, UnitOutcome &outcome);
    // Units one after another until Ctrl-C: each is connected, worked on
    // (work fills its outcome and says whether the fleet goes on), reported in
    // a line (with its label when showLabel) and awaited gone; then the summary.
    int runFleet(const std::function<bool(int number, UnitOutcome &outcome)> &work, bool showLabel);
    void printSummary(const QList<UnitOutcome> &outcomes);
    static int fleetExitCode(const QList<UnitOutcome> &outcomes);
    static QString shownSerial(const QString &serial);

    Usbd *usbd;
    Clock *clock;
    EventDriver *driver;
    QTextStream &out;
    QTextStream &err;
    std::atomic_bool stopRequested { false };
    std::atomic_bool cancelRequested { false };
    // A unit's work runs (upload, store, verify): a first Ctrl-C lets it finish.
    bool unitInProgress = false;
};

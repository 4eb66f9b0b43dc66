#pragma once

#include "device/profile.h"
#include "device/trxunit.h"

#include <QMetaObject>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <functional>

class Clock;
struct PackageReport;
class EventDriver;
class InventoryRecorder;
class SerialThread;
struct InventoryEvent;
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
    ~RavixCli();
    RavixCli(const RavixCli &) = delete;
    RavixCli &operator=(const RavixCli &) = delete;

    // Runs one command line (program name excluded, global options already taken).
    int run(const QStringList &arguments);
    // Whether the command line only reads the inventory (needs no dongle link).
    static bool readsInventoryOnly(const QStringList &arguments);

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

    // The inventory: the file `inventory` and `history` read (empty: off),
    // and the recorder that every load, store and update is given to (null: off).
    QString inventoryPath;
    InventoryRecorder *recorder = nullptr;

private:
    // Standard error for a message: "ravix-cli: " comes first.
    QTextStream &errorOut();

    // Waiting.
    bool waitUntil(const std::function<bool()> &done, qint64 maxMs);
    bool waitForDongle(qint64 maxMs);
    // "ravix-cli: cannot open /dev/ttyUSB7: permission denied: <advice>."
    QString openFailureText(const QString &device, int dongleType, int error) const;
    bool connectUnit(qint64 maxMs);
    bool waitForUnitGone();
    // Reads the unit; a load the inventory records unless it is the read-back
    // of a store, which the store's record holds.
    bool readUnit(TrxUnit &unit, bool recordAsLoad = true);
    // The open dongle has stopped answering (its firmware hung).
    bool dongleSilent() const;
    void sayDongleSilent();

    // Subcommands.
    int info(bool json);
    int saveProfile(const QString &fileName);
    int apply(const QString &fileName, const QString &labelTemplate, bool fleet);
    int dump(const QString &fileName);
    int flash(const QString &packageFile, bool fleet);
    int inventory(bool json, bool csv);
    int history(const QString &serial, bool json);

    // Inventory records (cli/inventorycommand.cpp); nothing when it is off.
    void recordInInventory(const InventoryEvent &event);
    void recordLoad(const TrxUnit &unit);
    // A store: stored when the unit confirmed it (the read-back failing
    // after it says nothing about the store); readBack null when not read.
    void recordStoreOutcome(const TrxUnit &before, const TrxUnit &meant, bool stored,
        const TrxUnit *readBack, bool verified, bool differs, const QString &outcome);
    void recordUpload(const QByteArray &unitSerial, const QString &packageFile,
        SerialThread &worker, int bytesAcknowledged, int bytesTotal, const QString &outcome);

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
    // One line: the report, and for a damaged file what is wrong with it.
    void reportPackageFailure(
        const QString &packageFile, const PackageReport &report, const QString &fault);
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
    // The last dongle that could not be opened, as told to the user.
    QMetaObject::Connection refusalWatch;
    QString refusal;
    bool refusalTold = false;
    // The unit's work as the stop notice names it: what is done to it, and
    // its serial number once read (empty before).
    const char *unitWork = "store";
    QString unitInProgressSerial;
    // flash waits for a unit it has not touched (switched on by hand): a stop
    // ends that wait at once.
    bool waitingForUntouchedUnit = false;
};

// Unit load and store through the program's window on the real clock and the
// production serial layer, against the waits the requests they made call for.
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/probemarker.h"
#include "bench/rawpty.h"
#include "bench/windowrig.h"
#include "device/deployitem.h"
#include "usbd/clock.h"
#include "usbd/donglerequestframe.h"
#include "usbd/requestcode.h"

#include <QStringList>
#include <algorithm>

namespace {
// Starts the simulator and drives the window through repeated unit loads and stores. Each timed
// interval becomes a Run, which sets the elapsed time against the floor of waits its requests call
// for. machineCosts measures the pseudo-terminal round trip and the sleep lateness once, before
// the window rig is created, so the notes can assign part of each excess to the machine. figureOf
// sorts the runs by ratio and reports the median against a 5 % ceiling. Each repetition needs a
// completed load before its store and an unload before the next load; a failed step ends early
// with error figures.
constexpr int LoadTimeoutMs = 30000;
constexpr int UnloadTimeoutMs = 15000;
constexpr double RatioTarget = 1.05;
const char *const LoadName = "Unit load (protocol 2, every capability)";
const char *const StoreName = "Store (4 setting groups + command 40)";
// Four deploy items, matching the four setting groups named in StoreName.
const QList<int> StoredItems { DeployMask24, DeployMask58, DeploySettings, DeployDeviceLabel };

struct Run
{
    double elapsedMs = 0;
    qint64 floorMs = 0;
    qint64 sleptMs = 0;
    int requests = 0;
    int waits = 0;
    double cpuMs = 0;
    // Example: 2100 ms elapsed against a 2000 ms floor gives 1.05, exactly at RatioTarget, which
    // still passes.
    double ratio() const { return elapsedMs / double(floorMs); }
};

// Microseconds become milliseconds. storedItems tells RequestTally which mandated waits to count
// for the floor and the wait count: false for a load, true for a store.
Run runOf(const WindowRig::Interval &interval, bool storedItems)
{
    Run run;
    run.elapsedMs = interval.elapsedUs / 1000.0;
    run.floorMs = RequestTally::mandatedWaitMs(interval.requests, storedItems);
    run.sleptMs = interval.sleptMs;
    run.requests = interval.requests.total();
    run.waits = RequestTally::mandatedWaits(interval.requests, storedItems);
    run.cpuMs = interval.cpuMs;
    return run;
}

// What the machine itself adds, measured in the same run so the notes can
// say how much of a figure's excess is not the program's.
struct MachineCosts
{
    double roundTripUs = 0; // one bare request over the pseudo-terminal
    double sleepLatenessUs = 0; // how late a 10 ms sleep of the real clock ends
};

// Averages 300 bare version requests on a fresh pty, then 20 sleeps of the real clock. If the pty
// does not open, roundTripUs stays 0, and the notes assign none of the excess to it.
MachineCosts machineCosts(const QByteArray &port)
{
    constexpr int Requests = 300;
    constexpr int Sleeps = 20;
    constexpr int SleepMs = 10;
    MachineCosts costs;
    RawPty pty;
    if (pty.open(port)) {
        const auto frame = DongleRequestFrame::encode(RequestCode::GetDongleVersion, 0, 0);
        quint8 answer[RequestReplySize] = {};
        const qint64 start = monotonicNs();
        for (int i = 0; i < Requests; ++i)
            pty.exchange(frame.data(), answer);
        // Total ns over the request count, then to µs: 3,000,000 ns over 300 requests is 10 µs per
        // round trip.
        costs.roundTripUs = double(monotonicNs() - start) / Requests / 1000;
    }
    RealClock clock;
    const qint64 start = monotonicNs();
    for (int i = 0; i < Sleeps; ++i)
        clock.sleepMs(SleepMs);
    // The mean sleep in µs minus the requested 10,000 µs. For example, 20 sleeps taking 201 ms
    // average 10,050 µs, so each ends 50 µs late.
    costs.sleepLatenessUs = double(monotonicNs() - start) / Sleeps / 1000 - SleepMs * 1000;
    return costs;
}

// The excess over the floor, and the part of it the machine accounts for.
QString excessText(const Run &run, const MachineCosts &costs)
{
    // Scales the per-request and per-wait machine costs by this run's counts; for example, 400
    // requests at 10 µs give 4 ms.
    const double roundTripsMs = run.requests * costs.roundTripUs / 1000;
    const double latenessMs = run.waits * costs.sleepLatenessUs / 1000;
    return QStringLiteral(" Of the %1 ms above the floor, about %2 ms are the pseudo-terminal's "
                          "(%3 requests at %4 us, a bare round trip now) and %5 ms the operating "
                          "system's (%6 waits, each ending %7 us late); the program used %8 ms "
                          "of CPU time.")
        .arg(fixed(run.elapsedMs - double(run.floorMs), 1))
        .arg(fixed(roundTripsMs, 1))
        .arg(run.requests)
        .arg(fixed(costs.roundTripUs, 1))
        .arg(fixed(latenessMs, 1))
        .arg(run.waits)
        .arg(fixed(costs.sleepLatenessUs, 0))
        .arg(fixed(run.cpuMs, 1));
}

// The median run by ratio, with every ratio in the note.
Figure figureOf(const QString &name, QList<Run> runs, const QString &how, const MachineCosts &costs)
{
    std::sort(
        runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.ratio() < b.ratio(); });
    // With an even count, size/2 picks the upper of the two middle runs; with four runs the index
    // is 2.
    const Run &median = runs.at(runs.size() / 2);
    QStringList ratios;
    for (const Run &run : runs)
        ratios << fixed(run.ratio(), 3);
    Figure figure;
    figure.name = name;
    figure.measured = fixed(median.elapsedMs, 1) + QStringLiteral(" ms");
    figure.floor = QString::number(median.floorMs) + QStringLiteral(" ms");
    figure.ratio = fixed(median.ratio(), 3);
    figure.target = QStringLiteral("<= ") + fixed(RatioTarget, 2);
    // Pass or fail follows the median run alone; the other ratios appear only in the note.
    figure.result = median.ratio() <= RatioTarget ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = QStringLiteral("%1 Median of %2 runs (sorted ratios %3); %4 requests; the "
                                 "program slept %5 ms of the %6 ms its requests call for.")
                      .arg(how)
                      .arg(runs.size())
                      .arg(ratios.join(QStringLiteral(", ")))
                      .arg(median.requests)
                      .arg(median.sleptMs)
                      .arg(median.floorMs)
        + excessText(median, costs);
    return figure;
}

// Adds the rig's status lines, and any message boxes, to the error text so a failed figure shows
// where the window stopped.
QString failureText(const WindowRig &rig, const QString &what)
{
    QString text
        = what + QStringLiteral("; status box: ") + rig.statusLines().join(QStringLiteral(" / "));
    if (!rig.boxes().isEmpty())
        text += QStringLiteral("; boxes: ") + rig.boxes().join(QStringLiteral(" / "));
    return text;
}
} // namespace

// Every path returns two figures, load first and store second, and both share the one RatioTarget
// string.
QList<Figure> measureLoadAndStore(const BenchSettings &settings)
{
    const QString loadTarget = QStringLiteral("<= ") + fixed(RatioTarget, 2);
    DongleSimProcess sim(settings.dongleSim);
    if (!sim.start())
        return {
            Figure::error(LoadName, loadTarget, QStringLiteral("ravix-dongle-sim did not start")),
            Figure::error(StoreName, loadTarget, QStringLiteral("ravix-dongle-sim did not start"))
        };

    // Taken on the simulator's port before the window rig is created on it.
    const MachineCosts costs = machineCosts(sim.path());
    WindowRig rig(sim.path());
    if (!rig.dongleOpen())
        return { Figure::error(LoadName, loadTarget, QStringLiteral("the dongle did not open")),
            Figure::error(StoreName, loadTarget, QStringLiteral("the dongle did not open")) };

    QList<Run> loads;
    QList<Run> stores;
    for (int i = 0; i < settings.repetitions; ++i) {
        const WindowRig::Interval load = rig.connectAndLoad(LoadTimeoutMs);
        // A negative elapsed time or any message box counts as a failed load. No load figure
        // exists yet at this point, so both figures become errors.
        if (load.elapsedUs < 0 || !rig.boxes().isEmpty()) {
            const QString why = failureText(rig, QStringLiteral("the load did not complete"));
            return { Figure::error(LoadName, loadTarget, why),
                Figure::error(StoreName, loadTarget, why) };
        }
        loads << runOf(load, false);

        const WindowRig::Interval store = rig.store(StoredItems);
        // The store must also end with the status line "Disconnecting...". Otherwise the loads
        // gathered so far still give a real figure, and only the store becomes an error.
        if (store.elapsedUs < 0 || !rig.boxes().isEmpty()
            || rig.statusLines().last() != QLatin1String("Disconnecting...")) {
            return { figureOf(LoadName, loads, QString(), costs),
                Figure::error(StoreName, loadTarget,
                    failureText(rig, QStringLiteral("the store did not complete"))) };
        }
        stores << runOf(store, true);
        // If the unit does not unload in time, the repetitions stop and both figures use the runs
        // gathered so far.
        if (!rig.waitForUnload(UnloadTimeoutMs))
            break;
    }

    // The simulator's own count of stores, quoted in the note as a cross-check against the number
    // of store runs.
    const QByteArray storesSeen = sim.status().value("stores");
    return { figureOf(LoadName, loads,
                 QStringLiteral("From the unit's attachment to \"Load Complete!\"."), costs),
        figureOf(StoreName, stores,
            QStringLiteral("The \"Store and Disconnect\" click; the unit stored %1 times.")
                .arg(QString::fromLatin1(storesSeen)),
            costs) };
}

// Unit load and store on a modelled USB-serial line (57600 baud, latency
// timer 1 ms or 16 ms), each set against a bare client that replays the very
// request frames and sleeps of the program's run on a second simulator with
// the same line: what is left over is the program's own cost.
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/rawpty.h"
#include "bench/windowrig.h"
#include "device/deployitem.h"
#include "usbd/clock.h"
#include "usbd/requestcode.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>

namespace {
// Bounds for one load and for waiting until the unit is released between repetitions.
constexpr int LoadTimeoutMs = 60000;
constexpr int UnloadTimeoutMs = 15000;
// The program may take at most 5 % longer than the bare client on the same line.
constexpr double RatioTarget = 1.05;
// The items each store writes: both masks, the settings and the label.
const QList<int> StoredItems { DeployMask24, DeployMask58, DeploySettings, DeployDeviceLabel };

struct Pair
{
    double programMs = 0;
    double bareMs = 0;
    int frames = 0;
    // Program time over bare time: 105 ms against 100 ms gives 1.05, still a pass. measureAt keeps
    // only positive bare times, so the division never sees zero.
    double ratio() const { return programMs / bareMs; }
};

// The bare client: each frame written and its answer read, each sleep slept.
// -1 when an answer did not come, with the step in *failedStep.
double replay(RawPty &pty, const QList<ReplayScript::Step> &script, QString *failedStep)
{
    RealClock clock;
    QElapsedTimer timer;
    timer.start();
    quint8 answer[RequestReplySize] = {};
    for (int i = 0; i < script.size(); ++i) {
        const ReplayScript::Step &step = script.at(i);
        // A step with a positive sleep is only slept; any other step is exchanged as a frame.
        if (step.sleepMs > 0) {
            clock.sleepMs(step.sleepMs);
        } else if (!pty.exchange(
                       reinterpret_cast<const quint8 *>(step.frame.constData()), answer)) {
            *failedStep = QStringLiteral("step %1 of %2, frame %3")
                              .arg(i)
                              .arg(script.size())
                              .arg(QString::fromLatin1(step.frame.toHex()));
            return -1;
        }
    }
    // The time covers sleeps and exchanges alike, so the floor includes the program's own pauses.
    return timer.nsecsElapsed() / 1e6;
}

int framesIn(const QList<ReplayScript::Step> &script)
{
    // Counts the steps with a non-empty frame; these are the request frames named in the note.
    return static_cast<int>(std::count_if(script.begin(), script.end(),
        [](const ReplayScript::Step &step) { return !step.frame.isEmpty(); }));
}

Figure figureOf(const QString &name, QList<Pair> pairs, int latencyMs)
{
    // Pairs are sorted by ratio and the median pair supplies the measured, floor and ratio cells,
    // so all three come from one repetition; with 4 pairs it is the one at index 2.
    std::sort(pairs.begin(), pairs.end(),
        [](const Pair &a, const Pair &b) { return a.ratio() < b.ratio(); });
    const Pair &median = pairs.at(pairs.size() / 2);
    QStringList ratios;
    for (const Pair &pair : pairs)
        ratios << fixed(pair.ratio(), 3);
    Figure figure;
    figure.name = name;
    figure.measured = fixed(median.programMs, 1) + QStringLiteral(" ms");
    figure.floor = fixed(median.bareMs, 1) + QStringLiteral(" ms");
    figure.ratio = fixed(median.ratio(), 3);
    figure.target = QStringLiteral("<= ") + fixed(RatioTarget, 2);
    figure.result = median.ratio() <= RatioTarget ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = QStringLiteral("ravix-dongle-sim --ftdi %1 (paced at 57600 baud, latency timer "
                                 "%1 ms); the floor is a bare client replaying the program's %2 "
                                 "request frames and its sleeps on a second simulator with the "
                                 "same line. Median of %3 pairs (sorted ratios %4).")
                      .arg(latencyMs)
                      .arg(median.frames)
                      .arg(pairs.size())
                      .arg(ratios.join(QStringLiteral(", ")));
    return figure;
}

QList<Figure> measureAt(const BenchSettings &settings, int latencyMs)
{
    const QString loadName = QStringLiteral("Unit load, %1 ms latency timer").arg(latencyMs);
    const QString storeName = QStringLiteral("Store, %1 ms latency timer").arg(latencyMs);
    const QString target = QStringLiteral("<= ") + fixed(RatioTarget, 2);
    const QStringList line { QStringLiteral("--ftdi"), QString::number(latencyMs) };
    const auto failed = [&](const QString &why) {
        return QList<Figure> { Figure::error(loadName, target, why),
            Figure::error(storeName, target, why) };
    };
    // Two simulators with the same line settings: one serves the program's window and one the bare
    // client, so neither side's traffic shares a line with the other.
    DongleSimProcess programSim(settings.dongleSim);
    DongleSimProcess bareSim(settings.dongleSim);
    if (!programSim.start(line) || !bareSim.start(line))
        return failed(QStringLiteral("ravix-dongle-sim did not start"));
    RawPty bare;
    if (!bare.open(bareSim.path()))
        return failed(QStringLiteral("the bare client could not open its pseudo-terminal"));
    WindowRig rig(programSim.path());
    if (!rig.dongleOpen())
        return failed(QStringLiteral("the dongle did not open"));

    QList<Pair> loads;
    QList<Pair> stores;
    for (int i = 0; i < settings.repetitions; ++i) {
        const WindowRig::Interval load = rig.connectAndLoad(LoadTimeoutMs);
        // A load counts only if it finished and rig.boxes() is empty; any failure turns both rows
        // for this latency into errors.
        if (load.elapsedUs < 0 || !rig.boxes().isEmpty())
            return failed(QStringLiteral("the load did not complete: ")
                + rig.statusLines().join(QStringLiteral(" / ")));
        const WindowRig::Interval store = rig.store(StoredItems);
        if (store.elapsedUs < 0 || !rig.boxes().isEmpty())
            return failed(QStringLiteral("the store did not complete"));
        rig.waitForUnload(UnloadTimeoutMs);

        QString failedStep;
        // The replays run after the program's turn, on the other simulator; the store is replayed
        // only if the load replay succeeded, otherwise it is −1.
        const double bareLoad = replay(bare, load.script, &failedStep);
        const double bareStore = bareLoad > 0 ? replay(bare, store.script, &failedStep) : -1;
        if (bareLoad <= 0 || bareStore <= 0)
            return failed(
                QStringLiteral("the bare client's replay went unanswered at ") + failedStep);
        // elapsedUs is in microseconds; dividing by 1000 puts the program time in the same
        // milliseconds as replay().
        loads << Pair { load.elapsedUs / 1000.0, bareLoad, framesIn(load.script) };
        stores << Pair { store.elapsedUs / 1000.0, bareStore, framesIn(store.script) };
    }
    return { figureOf(loadName, loads, latencyMs), figureOf(storeName, stores, latencyMs) };
}
} // namespace

QList<Figure> measureLineModel(const BenchSettings &settings)
{
    // Each latency timer gives two rows, load then store, so four rows in all: 1 ms first, then 16
    // ms, each with fresh simulators.
    return measureAt(settings, 1) + measureAt(settings, 16);
}

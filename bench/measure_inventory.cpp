// The unit inventory: what recording adds to a load and a store, and how fast
// a large inventory (10,000 units, 200,000 events) is listed by ravix-cli from
// process start and shown in the window's table.
#include "bench/measurements.h"
#include "device/inventoryrecorder.h"
#include "ui/inventorypanel.h"
#include "ui/inventorytablemodel.h"
#include "ui/prompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// With EventsPerUnit this sizes the large inventory: 10,000 × 20 = 200,000 events, written as 20
// batches of 10,000.
constexpr int Units = 10000;
constexpr int EventsPerUnit = 20; // 200,000 events
// Targets in milliseconds; the recording target is checked against a 95th percentile, the listing
// and table targets against medians.
constexpr double RecordTargetMs = 5;
constexpr double ListingTargetMs = 200;
constexpr double TableTargetMs = 300;

// Each number writes its low 24 bits into the last three bytes of the serial, so serials are
// distinct for numbers below 2^24. The firmware build cycles through 200 values and the direction
// alternates with the number's parity.
TrxUnit benchUnit(int number)
{
    TrxUnit unit;
    unit.identity.serialNumber = QByteArray::fromHex("0010000000");
    unit.identity.serialNumber[2] = char(number >> 16);
    unit.identity.serialNumber[3] = char(number >> 8);
    unit.identity.serialNumber[4] = char(number);
    unit.identity.modelName = QStringLiteral("K8X Dual Band");
    unit.identity.firmwareVersion = { 2, 4, 700 + number % 200 };
    unit.identity.mcuSignature = 0x001E9706;
    unit.capabilities.has24GHz = true;
    unit.capabilities.has58GHz = true;
    unit.capabilities.hasDeviceLabel = true;
    unit.capabilities.hasDownstreamRdm = true;
    unit.capabilities.hasEnable58Setting = true;
    unit.settings.direction = number % 2;
    unit.settings.radioMode = 2;
    unit.settings.adaptiveHopping = 1;
    unit.settings.downstreamRdm = 1;
    unit.settings.enable58GHz = 1;
    unit.settings.outputPower24 = 1;
    unit.settings.outputPower58 = 1;
    unit.settings.deviceLabel = QStringLiteral("Truss %1, stage left").arg(number);
    unit.mask24 = QByteArray::fromHex("0300000000000000000078");
    unit.mask58 = QByteArray(11, 0);
    return unit;
}

// A store that changes only the label to "Rig <round>" and whose read-back equals what was meant,
// so every recorded store is a verified one.
InventoryEvent storeEvent(const TrxUnit &before, int round)
{
    InventoryStore store;
    store.before = before;
    store.meant = before;
    store.meant.settings.deviceLabel = QStringLiteral("Rig %1").arg(round);
    store.readBack = store.meant;
    store.readBackKnown = true;
    store.stored = true;
    store.verification = InventoryStore::Verified;
    store.outcome = QStringLiteral("stored and verified");
    return InventoryEvents::store(store, 2, QLatin1String(InventoryEvents::FromTool));
}

// 10,000 units with 20 events each: loads and verified stores.
QString buildLargeInventory(const QString &path)
{
    InventoryDatabase db(path);
    QString failure = db.open();
    const InventoryDongle dongle { 3, QStringLiteral("3.4.120") };
    QVector<InventoryEvent> batch;
    // Each round adds one event per unit and writes them in a single appendAll batch; odd rounds
    // are stores and even rounds loads, so each unit gets 10 of each. The first failure, from
    // opening or from a batch, stops the loop and is returned; an empty string means success.
    for (int round = 0; failure.isEmpty() && round < EventsPerUnit; ++round) {
        for (int number = 0; number < Units; ++number) {
            const TrxUnit unit = benchUnit(number);
            batch.append(round % 2 ? storeEvent(unit, round)
                                   : InventoryEvents::load(unit, 2, dongle,
                                       QLatin1String(InventoryEvents::FromWindow)));
        }
        failure = db.appendAll(batch);
        batch.clear();
    }
    return failure;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper of the two middle values, index 2 of 4; an empty
    // list gives 0.
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

Figure timedFigure(const QString &name, double measuredMs, double targetMs, const QString &note)
{
    Figure figure;
    figure.name = name;
    figure.measured = fixed(measuredMs, 2) + QStringLiteral(" ms");
    figure.floor = QStringLiteral("-");
    figure.ratio = QStringLiteral("-");
    figure.target = QStringLiteral("< %1 ms").arg(targetMs);
    // Only a value strictly below the target passes; one equal to it fails.
    figure.result = measuredMs < targetMs ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = note;
    return figure;
}

// Wall time of ravix-cli from its start to its end, median of some runs.
double cliRunMs(const QString &cli, const QStringList &arguments, int runs, QString *failure)
{
    QVector<double> times;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(cli, arguments);
        // A run that takes over 30 s or exits non-zero ends the whole measurement, with the tool's
        // error output as the failure text and 0 returned. Callers check *failure, not the time.
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            *failure = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return 0;
        }
        times.append(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// Handed to the panel so its messages are dropped and its file questions are answered with an
// empty name.
class SilentPrompt : public Prompt
{
public:
    void showMessage(Kind, QWidget *, const QString &, const QString &) override { }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
};

} // namespace

QList<Figure> measureInventory(const BenchSettings &settings)
{
    QList<Figure> figures;
    // Holds both database files and removes them when the function returns.
    QTemporaryDir dir;

    // What a load and a store give up to recording: building the event and
    // queueing it; the write itself runs on the recorder's thread.
    {
        // This recorder lives only in this block, so it is gone before the large inventory is
        // built.
        InventoryRecorder recorder(dir.filePath(QStringLiteral("small.sqlite")));
        const int rounds = settings.quick ? 50 : 200;
        QVector<double> loadUs;
        QVector<double> storeUs;
        QElapsedTimer writes;
        writes.start();
        // The first event pays for the tables built once per process.
        recorder.record(storeEvent(benchUnit(Units), 0));
        for (int round = 0; round < rounds; ++round) {
            const TrxUnit unit = benchUnit(round);
            QElapsedTimer timer;
            timer.start();
            recorder.record(InventoryEvents::load(unit, 2, { 3, QStringLiteral("3.4.120") },
                QLatin1String(InventoryEvents::FromWindow)));
            loadUs.append(timer.nsecsElapsed() / 1e3);
            timer.restart();
            recorder.record(storeEvent(unit, round));
            storeUs.append(timer.nsecsElapsed() / 1e3);
        }
        // Waits for the recorder's thread to finish, so the writes timer covers queueing and
        // writing together.
        recorder.waitUntilWritten(60000);
        // Divides by every event recorded: with 200 rounds, 2 × 200 + 1 = 401.
        const double writeMs = writes.nsecsElapsed() / 1e6 / (2 * rounds + 1);
        QVector<double> all = loadUs + storeUs;
        std::sort(all.begin(), all.end());
        // Index int(n × 0.95) of the sorted load and store times: with 400 values that is index
        // 380, and microseconds become milliseconds.
        const double p95 = all.at(int(all.size() * 0.95)) / 1000;
        figures << timedFigure(QStringLiteral("Inventory: recording added to a load or a store"),
            p95, RecordTargetMs,
            QStringLiteral("The 95th percentile of %1 loads and %1 stores: building the event "
                           "(the unit and its settings as JSON) and queueing it; medians %2 us "
                           "(load), %3 us (store), the slowest %4 ms. The write itself runs on "
                           "the recorder's thread: %5 ms per event, one transaction each, WAL.")
                .arg(rounds)
                .arg(fixed(median(loadUs), 1), fixed(median(storeUs), 1),
                    fixed(all.last() / 1000, 2), fixed(writeMs, 2)));
    }

    const QString path = dir.filePath(QStringLiteral("large.sqlite"));
    QElapsedTimer building;
    building.start();
    const QString failure = buildLargeInventory(path);
    const QString target200 = QStringLiteral("< 200 ms");
    if (!failure.isEmpty()) {
        figures << Figure::error(QStringLiteral("Inventory listing"), target200, failure);
        return figures;
    }
    const QString built
        = QStringLiteral("built in %1 s").arg(fixed(building.nsecsElapsed() / 1e9, 1));

    const int runs = settings.quick ? 3 : 7;
    // Both tool invocations are timed the same way; a failure in one adds an error row and the
    // other still runs.
    for (const auto &[name, arguments] :
        { std::pair<QString, QStringList> { QStringLiteral("Inventory listing (ravix-cli "
                                                           "inventory --csv)"),
              { QStringLiteral("--inventory"), path, QStringLiteral("inventory"),
                  QStringLiteral("--csv") } },
            { QStringLiteral("One unit's history (ravix-cli history)"),
                { QStringLiteral("--inventory"), path, QStringLiteral("history"),
                    QStringLiteral("0010001388") } } }) {
        QString cliFailure;
        const double ms = cliRunMs(settings.cli, arguments, runs, &cliFailure);
        if (!cliFailure.isEmpty()) {
            figures << Figure::error(name, target200, cliFailure);
            continue;
        }
        figures << timedFigure(name, ms, ListingTargetMs,
            QStringLiteral("From process start to its end, median of %1 runs, output to a "
                           "pipe; %2 units, %3 events (%4).")
                .arg(runs)
                .arg(Units)
                .arg(Units * EventsPerUnit)
                .arg(built));
    }

    // The window's table: from opening the file to 10,000 rows shown, sorted.
    QVector<double> tableMs;
    // Kept across all openings, so the stall figure is the worst single pass rather than a median.
    double longestPassMs = 0;
    for (int run = 0; run < runs; ++run) {
        SilentPrompt prompt;
        // A new panel and recorder for each run, so no rows are left over from the previous
        // opening.
        InventoryPanel panel(&prompt);
        panel.resize(900, 600);
        panel.show();
        QElapsedTimer timer;
        timer.start();
        // The timer starts before the recorder exists, so opening the file counts in the table
        // time.
        InventoryRecorder recorder(path);
        panel.setRecorder(&recorder, path, true);
        // Each pass of the loop is as long as the window's event loop stands still.
        const auto pass = [&] {
            QElapsedTimer passTimer;
            passTimer.start();
            // Handles events for up to 5 ms; a pass that takes much longer means one event held
            // the loop.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            longestPassMs = std::max(longestPassMs, passTimer.nsecsElapsed() / 1e6);
        };
        // Stops once the model holds all 10,000 rows or after 10 s; a run that times out is still
        // recorded, at about 10 s.
        while (panel.model()->rowCount() < Units && timer.elapsed() < 10000)
            pass();
        pass(); // the first paint of the rows
        tableMs.append(timer.nsecsElapsed() / 1e6);
    }
    figures << timedFigure(QStringLiteral("Inventory table in the window (10,000 units)"),
        median(tableMs), TableTargetMs,
        QStringLiteral("From opening the file to the sorted table painted, median of %1; the "
                       "rows are read on the recorder's thread, so the window's event loop "
                       "keeps running meanwhile.")
            .arg(runs));
    figures << timedFigure(QStringLiteral("Event-loop stall while the table fills"), longestPassMs,
        100,
        QStringLiteral("The longest single pass of the window's event loop while the 10,000 "
                       "rows arrive, are sorted and painted, over %1 openings.")
            .arg(runs));
    return figures;
}

// Randomized fault soak of the window over the modelled serial line, on the
// virtual clock: each run connects and loads a unit, then edits and stores,
// while the line holds back, splits, cuts short or loses answers of random
// requests by 0 to 3 s, and the dongle may hang. A run may fail, but what the
// window shows after "Load Complete!" must be what the unit holds, and a
// "Settings stored and verified." must mean the unit stored what was meant
// (and nothing else changed), with the device log naming what it holds.
// A failing run prints its seed; RAVIX_SOAK_SEED=N replays that run alone.
// RAVIX_SOAK_RUNS=N runs the first N seeds only (the sanitizer build does,
// where every allocation is slow).
#include "device/trxtables.h"
#include "support/soakfaults.h"
#include "support/windowbench.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <random>

namespace {
constexpr int DefaultRuns = 300;
constexpr quint32 FirstSeed = 29001;
constexpr qint64 LoadBoundMs = 60000;
constexpr qint64 StoreBoundMs = 60000;
const QVector<int> FaultRequests { -1, 1, 2, 3, 5, 19, 22, 24, 30 };
const QString StoredAndVerified = QStringLiteral("Settings stored and verified.");

using SoakFaults::pick;
using SoakFaults::trimmedLabel;

struct Run
{
    QString line; // the line model, for the report
    QString failure; // empty: the run was right
    bool loaded = false;
    bool stored = false;
};

const char *const SettingControls[]
    = { "adaptiveHopping", "enableRDM", "outputPower24", "radioMode" };

// A unit that went away (the dongle hung) is shown as not known: what is
// left of it on show, empty when nothing.
QString shownOfGoneUnit(const WindowBench &bench)
{
    if (!bench.lineEdit("deviceLabel")->text().isEmpty())
        return QStringLiteral("label %1 shown").arg(bench.lineEdit("deviceLabel")->text());
    for (const char *control : SettingControls)
        if (bench.combo(QLatin1String(control))->currentIndex() != -1)
            return QStringLiteral("%1 still shown").arg(QLatin1String(control));
    return QString();
}

// What the window shows of the unit against what the unit holds: empty when alike.
QString shownDifference(
    const WindowBench &bench, const SimUnitModel &model, const SimUnitSettings &held)
{
    if (bench.text("trxSerial") == QLatin1String("-"))
        return shownOfGoneUnit(bench);
    const QString serial = QString::fromLatin1(model.serialNumber.toHex());
    if (bench.text("trxSerial").remove(QLatin1Char('-')).toLower() != serial)
        return QStringLiteral("serial %1 shown").arg(bench.text("trxSerial"));
    if (bench.lineEdit("deviceLabel")->text().trimmed() != trimmedLabel(held.label))
        return QStringLiteral("label %1 shown").arg(bench.lineEdit("deviceLabel")->text());
    const struct
    {
        const char *control;
        int held;
    } combos[] = {
        { "adaptiveHopping", held.adaptiveHopping },
        { "enableRDM", held.downstreamRdm },
        { "outputPower24", held.power24 },
        { "radioMode", radioModeIndexFromByte(held.radioMode, model.has58GHz) },
    };
    for (const auto &combo : combos) {
        const int shown = bench.combo(QLatin1String(combo.control))->currentIndex();
        if (shown != combo.held)
            return QStringLiteral("%1 shows %2, the unit holds %3")
                .arg(QLatin1String(combo.control))
                .arg(shown)
                .arg(combo.held);
    }
    return QString();
}

// The device log's "Device Label:" line, empty when there is no log.
QString loggedLabel(const WindowBench &bench)
{
    const QStringList logs = QDir(bench.logFolder.path()).entryList({ "trx_*.txt" }, QDir::Files);
    if (logs.isEmpty())
        return QString();
    QFile log(bench.logFolder.path() + QLatin1Char('/') + logs.first());
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.startsWith("Device Label:"))
            return QString::fromLatin1(line.mid(int(qstrlen("Device Label:")))).trimmed();
    return QString();
}
} // namespace

class TstSoakWindowLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void theWindowNeverShowsOrConfirmsAStateTheUnitDoesNotHold();

private:
    Run runOnce(quint32 seed);
};

Run TstSoakWindowLineFaults::runOnce(quint32 seed)
{
    std::mt19937 rng(seed);
    Run run;
    const SimUnitModel model = SimUnitModel::full(pick(rng, 1, 2));
    WindowBench bench(SimDongle::Generation::V3, model);
    if (!bench.waitForDongle()) {
        run.failure = QStringLiteral("the healthy dongle was not found");
        return run;
    }

    QStringList settings = SoakFaults::randomLineSettings(rng, seed, FaultRequests, 40);
    run.failure = SoakFaults::applyLineSettings(bench.dongle().serialLine(), settings);
    if (!run.failure.isEmpty())
        return run;
    if (pick(rng, 0, 9) == 0) {
        const int after = pick(rng, 20, 400);
        bench.dongle().hangFirmwareAfterRequests(after);
        settings << QStringLiteral("hang-dongle after %1").arg(after);
    }
    run.line = settings.join(QStringLiteral("; "));

    if (!bench.connectAndLoad(LoadBoundMs))
        return run;
    run.loaded = true;
    const SimUnitSettings before = bench.unit().storedSettings();
    run.failure = shownDifference(bench, model, bench.unit().workingSettings());
    if (!run.failure.isEmpty() || !bench.usbd->isUnitAttached())
        return run;

    // Edit two settings and the label, then store.
    const bool hopping = before.adaptiveHopping == 0;
    const bool rdm = before.downstreamRdm == 0;
    const QString label = QStringLiteral("Soak %1").arg(seed);
    bench.combo("adaptiveHopping")->setCurrentIndex(hopping ? 1 : 0);
    bench.combo("enableRDM")->setCurrentIndex(rdm ? 1 : 0);
    bench.lineEdit("deviceLabel")->setText(label);
    bench.button("storeAndDisconnect")->click();
    const auto storeEnded = [&] {
        const QStringList lines = bench.statusLines();
        return lines.contains(StoredAndVerified) || lines.contains("Ravix Disconnected")
            || !bench.prompt.messages().isEmpty();
    };
    bench.advanceUntil(storeEnded, StoreBoundMs);
    if (!bench.statusContains(StoredAndVerified))
        return run;
    run.stored = true;

    SimUnitSettings meant = before;
    meant.adaptiveHopping = hopping ? 1 : 0;
    meant.downstreamRdm = rdm ? 1 : 0;
    const SimUnitSettings stored = bench.unit().storedSettings();
    meant.label = stored.label; // compared as text below
    SoakFaults::takeStoredRadioModeIfSame(meant, stored, model.has58GHz);
    if (trimmedLabel(stored.label) != label)
        run.failure = QStringLiteral("verified, but the unit holds label %1")
                          .arg(trimmedLabel(stored.label));
    else if (stored != meant)
        run.failure = QStringLiteral("verified, but the stored settings differ from those meant:%1")
                          .arg(SoakFaults::settingsDifference(stored, meant));
    else if (loggedLabel(bench) != label)
        run.failure = QStringLiteral("the device log records label %1").arg(loggedLabel(bench));
    return run;
}

void TstSoakWindowLineFaults::theWindowNeverShowsOrConfirmsAStateTheUnitDoesNotHold()
{
    const QByteArray replay = qgetenv("RAVIX_SOAK_SEED");
    QList<quint32> seeds;
    if (!replay.isEmpty())
        seeds << replay.toUInt();
    else {
        bool set = false;
        const int runs = qEnvironmentVariableIntValue("RAVIX_SOAK_RUNS", &set);
        for (int i = 0; i < (set ? runs : DefaultRuns); ++i)
            seeds << FirstSeed + quint32(i);
    }
    QVERIFY(!seeds.isEmpty());
    QStringList failures;
    int loaded = 0;
    int stored = 0;
    for (const quint32 seed : seeds) {
        const Run run = runOnce(seed);
        loaded += run.loaded ? 1 : 0;
        stored += run.stored ? 1 : 0;
        if (!run.failure.isEmpty())
            failures << QStringLiteral("seed %1 (replay: RAVIX_SOAK_SEED=%1): %2 [%3]")
                            .arg(seed)
                            .arg(run.failure, run.line);
    }
    qInfo("Of %d runs: %d loaded, %d stored and verified", int(seeds.size()), loaded, stored);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstSoakWindowLineFaults)
#include "tst_soak_window_linefaults.moc"

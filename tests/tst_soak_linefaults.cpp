// Randomized fault soak of the command-line tool over the modelled serial
// line, on the virtual clock: each run loads a unit (info), applies a profile
// (store, then read back) or uploads firmware, while the line holds back,
// splits, cuts short or loses answers of random requests by 0 to 3 s, and the
// dongle may hang. A run may fail, but one that reports success must match the
// simulated unit: the values shown are the ones it holds, the settings stored
// are the ones meant (and nothing else changed), the image is the package's.
// A failing run prints its seed; RAVIX_SOAK_SEED=N replays that run alone.
// Besides, seeded uploads each meet one fault of the kinds the upload is
// built to ride out (RAVIX_SOAK_UPLOAD_SEED=N replays one): they must complete.
#include "firmware/serialthread.h"
#include "sim/packagebuilder.h"
#include "support/repeatedrecords.h"
#include "support/soakfaults.h"
#include "tst_cli_bench.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

namespace {
constexpr int Runs = 320;
constexpr quint32 FirstSeed = 26001;
constexpr int UploadRuns = 80;
constexpr quint32 FirstUploadSeed = 126001;
constexpr qint64 FlashBoundMs = 60000;
const QVector<int> FaultRequests { -1, 1, 2, 3, 5, 19, 22, 24, 30, 32 };

using SoakFaults::pick;
using SoakFaults::trimmedLabel;

struct Run
{
    quint32 seed;
    QString line; // the line model, for the report
    QString failure; // empty: the run was right
    bool succeeded = false; // the tool reported success
};
} // namespace

class TstSoakLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void successIsNeverReportedForAStateTheUnitDoesNotHold();
    void uploadRidesOutTheFaultsItIsBuiltFor();

private:
    Run runOnce(quint32 seed, const QString &workDir);
    Run flashWithCoveredFault(quint32 seed, const QString &workDir);
    void flashOnce(CliBench &bench, std::mt19937 &rng, const SimUnitModel &model, quint32 seed,
        const QString &workDir, Run *run);
};

Run TstSoakLineFaults::runOnce(quint32 seed, const QString &workDir)
{
    std::mt19937 rng(seed);
    Run run { seed, QString(), QString() };
    SimUnitModel model = SimUnitModel::full(pick(rng, 1, 2));
    CliBench bench(SimDongle::Generation::V3, model);
    bench.cli.unitWaitMs = 15000;

    QStringList settings = SoakFaults::randomLineSettings(rng, seed, FaultRequests, 60);
    run.failure = SoakFaults::applyLineSettings(bench.rig.dongle.serialLine(), settings);
    if (!run.failure.isEmpty())
        return run;
    if (pick(rng, 0, 9) == 0) {
        const int after = pick(rng, 50, 3000);
        bench.rig.dongle.hangFirmwareAfterRequests(after);
        settings << QStringLiteral("hang-dongle after %1").arg(after);
    }
    run.line = settings.join(QStringLiteral("; "));

    const SimUnitSettings before = bench.rig.unit.storedSettings();
    switch (seed % 3) {
    case 0: {
        if (bench.run({ "info", "--json" }) != RavixCli::ExitOk)
            return run;
        run.succeeded = true;
        const QJsonObject info = QJsonDocument::fromJson(bench.outText.toUtf8()).object();
        const SimUnitSettings held = bench.rig.unit.workingSettings();
        const QJsonObject unit = info.value("unit").toObject();
        const QJsonObject shown = info.value("settings").toObject();
        if (unit.value("protocol").toInt() != model.protocol)
            run.failure = QStringLiteral("protocol %1 shown").arg(unit.value("protocol").toInt());
        else if (unit.value("serialNumber").toString().remove(QLatin1Char('-')).toLower()
            != QString::fromLatin1(model.serialNumber.toHex()))
            run.failure
                = QStringLiteral("serial %1 shown").arg(unit.value("serialNumber").toString());
        else if (shown.value("deviceLabel").toString().trimmed() != trimmedLabel(held.label))
            run.failure
                = QStringLiteral("label %1 shown").arg(shown.value("deviceLabel").toString());
        else if (shown.value("adaptiveHopping").toBool() != (held.adaptiveHopping == 1))
            run.failure = QStringLiteral("adaptive hopping shown wrong");
        else if (shown.value("downstreamRdm").toBool() != (held.downstreamRdm == 1))
            run.failure = QStringLiteral("downstream RDM shown wrong");
        return run;
    }
    case 1: {
        const bool hopping = before.adaptiveHopping == 0;
        const bool rdm = before.downstreamRdm == 0;
        const QString label = QStringLiteral("Soak %1").arg(seed);
        const QString path = workDir + QStringLiteral("/profile-%1.json").arg(seed);
        QFile profile(path);
        if (!profile.open(QIODevice::WriteOnly)) {
            run.failure = QStringLiteral("cannot write the profile");
            return run;
        }
        profile.write(
            QJsonDocument(QJsonObject { { "formatVersion", 1 }, { "adaptiveHopping", hopping },
                              { "downstreamRdm", rdm }, { "deviceLabel", label } })
                .toJson());
        profile.close();
        if (bench.run({ "apply", path }) != RavixCli::ExitOk)
            return run;
        run.succeeded = true;
        SimUnitSettings meant = before;
        meant.adaptiveHopping = hopping ? 1 : 0;
        meant.downstreamRdm = rdm ? 1 : 0;
        const SimUnitSettings stored = bench.rig.unit.storedSettings();
        meant.label = stored.label; // compared as text below
        SoakFaults::takeStoredRadioModeIfSame(meant, stored, model.has58GHz);
        if (trimmedLabel(stored.label) != label)
            run.failure = QStringLiteral("label %1 stored").arg(trimmedLabel(stored.label));
        else if (stored != meant)
            run.failure = QStringLiteral("stored settings differ from those meant:%1")
                              .arg(SoakFaults::settingsDifference(stored, meant));
        return run;
    }
    default:
        flashOnce(bench, rng, model, seed, workDir, &run);
        return run;
    }
}

// Uploads a package of random records; a run that reports success must have
// left the package's image in the unit, resent records aside.
void TstSoakLineFaults::flashOnce(CliBench &bench, std::mt19937 &rng, const SimUnitModel &model,
    quint32 seed, const QString &workDir, Run *run)
{
    PackageBuilder package;
    package.addBlock(model.mcuId, PackageBuilder::samplePayloads(6, pick(rng, 20, 300), seed));
    const QString path = workDir + QStringLiteral("/firmware-%1.rfp").arg(seed);
    if (!package.writeTo(path)) {
        run->failure = QStringLiteral("cannot write the package");
        return;
    }
    bench.realTimeSteps = true;
    // A unit the tool could not reboot is waited for until it is powered
    // on by hand, as the tool says: the run is cancelled (twice Ctrl-C)
    // after a bound of virtual time, which is no success.
    const qint64 giveUpAt = bench.rig.clock.nowMs() + FlashBoundMs;
    int interrupts = 0;
    bench.onStep = [&] {
        if (bench.rig.clock.nowMs() > giveUpAt + interrupts * 1000 && interrupts < 2) {
            ++interrupts;
            bench.cli.interrupt();
        }
    };
    if (bench.run({ "flash", path }) != RavixCli::ExitOk)
        return;
    run->succeeded = true;
    if (withoutRepeatedRecords(bench.rig.unit.receivedImage()) != package.blockData(model.mcuId))
        run->failure = QStringLiteral("the unit's image is not the package's");
}

// One fault of those an upload is built to ride out, at a random answer of
// its request: the upload must complete, with the package's image.
Run TstSoakLineFaults::flashWithCoveredFault(quint32 seed, const QString &workDir)
{
    std::mt19937 rng(seed);
    Run run { seed, QString(), QString() };
    SimUnitModel model = SimUnitModel::full(pick(rng, 1, 2));
    CliBench bench(SimDongle::Generation::V3, model);
    bench.cli.unitWaitMs = 15000;
    const int nth = pick(rng, 1, 60);
    QString fault;
    switch (pick(rng, 0, 3)) {
    case 0: // a pass-through answer held back up to the frame's reply window
        fault = QStringLiteral("late 32 %1 %2").arg(nth).arg(pick(rng, 0, 2000));
        break;
    case 1: // a byte poll's answer held back as long
        fault = QStringLiteral("late 24 %1 %2").arg(nth).arg(pick(rng, 0, 2000));
        break;
    case 2:
        fault = QStringLiteral("short 24 %1 %2").arg(nth).arg(pick(rng, 0, 7));
        break;
    default:
        fault = QStringLiteral("lose 24 %1 %2").arg(nth).arg(pick(rng, 1, 8));
        break;
    }
    const QStringList settings { QStringLiteral("paced on"),
        QStringLiteral("latency-timer %1").arg(pick(rng, 0, 1) ? 16 : 1),
        QStringLiteral("seed %1").arg(seed), fault };
    run.line = settings.join(QStringLiteral("; "));
    run.failure = SoakFaults::applyLineSettings(bench.rig.dongle.serialLine(), settings);
    if (!run.failure.isEmpty())
        return run;
    flashOnce(bench, rng, model, seed, workDir, &run);
    if (run.failure.isEmpty() && !run.succeeded)
        run.failure = QStringLiteral("the upload did not complete: %1")
                          .arg(bench.errText.trimmed().section(QLatin1Char('\n'), -1));
    return run;
}

void TstSoakLineFaults::successIsNeverReportedForAStateTheUnitDoesNotHold()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray replay = qgetenv("RAVIX_SOAK_SEED");
    QList<quint32> seeds;
    if (!replay.isEmpty())
        seeds << replay.toUInt();
    else
        for (int i = 0; i < Runs; ++i)
            seeds << FirstSeed + quint32(i);
    QStringList failures;
    int succeeded[3] = {};
    for (const quint32 seed : seeds) {
        const Run run = runOnce(seed, dir.path());
        succeeded[seed % 3] += run.succeeded ? 1 : 0;
        if (!run.failure.isEmpty())
            failures << QStringLiteral("seed %1 (replay: RAVIX_SOAK_SEED=%1): %2 [%3]")
                            .arg(seed)
                            .arg(run.failure, run.line);
    }
    qInfo("Runs reported successful: info %d, apply %d, flash %d of %d runs", succeeded[0],
        succeeded[1], succeeded[2], int(seeds.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TstSoakLineFaults::uploadRidesOutTheFaultsItIsBuiltFor()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray replay = qgetenv("RAVIX_SOAK_UPLOAD_SEED");
    QList<quint32> seeds;
    if (!replay.isEmpty())
        seeds << replay.toUInt();
    else
        for (int i = 0; i < UploadRuns; ++i)
            seeds << FirstUploadSeed + quint32(i);
    QStringList failures;
    for (const quint32 seed : seeds) {
        const Run run = flashWithCoveredFault(seed, dir.path());
        if (!run.failure.isEmpty())
            failures << QStringLiteral("seed %1 (replay: RAVIX_SOAK_UPLOAD_SEED=%1): %2 [%3]")
                            .arg(seed)
                            .arg(run.failure, run.line);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstSoakLineFaults)
#include "tst_soak_linefaults.moc"

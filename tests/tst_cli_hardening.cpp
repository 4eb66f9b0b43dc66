// ravix-cli against bad places to write, control characters in labels and
// fleets that write nothing: failures are reported as failures, old files
// survive, and no text from a unit reaches the terminal raw.
#include "sim/simunit.h"
#include "tst_cli_bench.h"
#include "usbd/dongletype.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray label32(const QByteArray &text)
{
    return text.leftJustified(32, '\0', true);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Any C0 control other than the line end, DEL or C1 in the text.
bool holdsRawControl(const QString &text)
{
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != '\n') || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

// Runs with a file-size limit, as on a full disk: every write past `bytes` fails.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved {};
};

const QList<int> WritingCommands { SimUnit::CmdSetSettings, SimUnit::CmdSetMask24,
    SimUnit::CmdSetMask58, SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore };

bool wroteAnything(const SimUnit &unit)
{
    for (int command : unit.receivedCommands())
        if (WritingCommands.contains(command))
            return true;
    return false;
}

} // namespace

class TestCliHardening : public QObject
{
    Q_OBJECT

private slots:
    void failedWriteIsAFailure_data();
    void failedWriteIsAFailure();
    void fullDiskKeepsTheExistingProfile();
    void unitTextsArePrintedEscaped();
    void labelTemplateThatFitsNoUnitIsRefusedBeforeTheFirst();
    void fleetThatWroteNothingDoesNotClaimAVerifyFailure();
    void messagesNameTheirCause();
    void powerIsReadAsTextAndAsIndex();

private:
    QTemporaryDir dir;
};

void TestCliHardening::failedWriteIsAFailure_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::newRow("profile to /dev/full") << "save-profile"
                                          << "/dev/full";
    QTest::newRow("dump to /dev/full") << "dump"
                                       << "/dev/full";
    // A folder that cannot exist (a regular file is in its place) stops root too.
    QTest::newRow("profile under a file") << "save-profile"
                                          << "FILE/profile.json";
    QTest::newRow("dump under a file") << "dump"
                                       << "FILE/trx.txt";
}

void TestCliHardening::failedWriteIsAFailure()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    const QString file = dir.filePath("plain-file");
    QVERIFY(writeFile(file, "not a folder"));
    path.replace("FILE", file);

    CliBench bench;
    QCOMPARE(bench.run({ command, path }), int(RavixCli::ExitFailed));
    QVERIFY2(!bench.outText.contains("saved") && !bench.outText.contains("written"),
        qPrintable(bench.outText));
    QVERIFY2(bench.errText.startsWith("ravix-cli: Cannot write " + path + ": "),
        qPrintable(bench.errText));
    QVERIFY(bench.errText.trimmed().size() > QString("Cannot write " + path + ": ").size());
    QCOMPARE(readFile(file), QByteArray("not a folder"));
}

void TestCliHardening::fullDiskKeepsTheExistingProfile()
{
    const QString path = dir.filePath("kept.json");
    const QByteArray old = "{ \"formatVersion\": 1 }\n";
    QVERIFY(writeFile(path, old));
    CliBench bench;
    int code = -1;
    {
        const FileSizeLimit limit(16);
        code = bench.run({ "save-profile", path });
    }
    QCOMPARE(code, int(RavixCli::ExitFailed));
    QVERIFY2(
        bench.errText.startsWith("ravix-cli: Cannot write " + path), qPrintable(bench.errText));
    QCOMPARE(readFile(path), old);
    QCOMPARE(
        QDir(dir.path()).entryList({ "kept.json*" }, QDir::Files), QStringList { "kept.json" });

    // Without the limit the same command replaces the file.
    QCOMPARE(bench.run({ "save-profile", path }), int(RavixCli::ExitOk));
    QVERIFY(readFile(path).contains("outputPower24"));
}

void TestCliHardening::unitTextsArePrintedEscaped()
{
    SimUnitModel model = SimUnitModel::full(2);
    // An escape sequence that would retitle a terminal, a bell, and a C1 CSI.
    model.settings.label = label32("Evil\x1b]0;owned\x07");
    model.modelName = QByteArray("K8X") + char(0x9B) + "2J";
    CliBench bench(SimDongle::Generation::V3, model);

    QCOMPARE(bench.run({ "info" }), int(RavixCli::ExitOk));
    QVERIFY2(!holdsRawControl(bench.outText), qPrintable(bench.outText));
    QVERIFY2(bench.outText.contains("Evil\\x{1B}]0;owned\\x{07}"), qPrintable(bench.outText));
    QVERIFY(bench.outText.contains("K8X\\x{9B}2J"));

    QCOMPARE(bench.run({ "info", "--json" }), int(RavixCli::ExitOk));
    QVERIFY2(!holdsRawControl(bench.outText), qPrintable(bench.outText));
    const QJsonObject info = QJsonDocument::fromJson(bench.outText.toUtf8()).object();
    // The escapes are JSON's own: the values read back exactly.
    QCOMPARE(info.value("settings").toObject().value("deviceLabel").toString(),
        QString::fromLatin1("Evil\x1b]0;owned\x07"));
    QCOMPARE(info.value("unit").toObject().value("model").toString(),
        QString::fromLatin1(QByteArray("K8X") + char(0x9B) + "2J"));

    const QString dump = dir.filePath("evil.txt");
    QCOMPARE(bench.run({ "dump", dump }), int(RavixCli::ExitOk));
    const QString text = QString::fromUtf8(readFile(dump));
    QVERIFY(text.contains("TRX Model:\tK8X\\x{9B}2J\r\n"));
    QVERIFY(text.contains("Device Label:\tEvil\\x{1B}]0;owned\\x{07}\r\n"));
}

void TestCliHardening::labelTemplateThatFitsNoUnitIsRefusedBeforeTheFirst()
{
    const QString path = dir.filePath("power.json");
    QVERIFY(writeFile(path, "{\"formatVersion\": 1, \"outputPower24\": 1}"));
    const QStringList templates { "A very long stage name for unit {n}", "Stage\x1b[2J{n}",
        QString("Stage\n{n}"), QString("Stage ") + QChar(0x9B) + "{n}", "{n}\x7f" };
    for (const QString &labelTemplate : templates) {
        CliBench fleet;
        bool asked = false;
        fleet.cli.unitDone = [&] {
            asked = true;
            fleet.cli.requestStop();
        };
        QCOMPARE(fleet.run({ "apply", path, "--fleet", "--label", labelTemplate }),
            int(RavixCli::ExitBadInput));
        QVERIFY2(fleet.errText.startsWith("ravix-cli: --label: deviceLabel: "),
            qPrintable(fleet.errText));
        QVERIFY(!holdsRawControl(fleet.errText));
        QVERIFY(!asked);
        QVERIFY(!fleet.outText.contains("Fleet:"));
        QVERIFY(!wroteAnything(fleet.rig.unit));
    }
}

void TestCliHardening::fleetThatWroteNothingDoesNotClaimAVerifyFailure()
{
    // Every unit lacks the 5.8 GHz band the profile sets: each is refused.
    const QString path = dir.filePath("dual.json");
    QVERIFY(writeFile(path, "{\"formatVersion\": 1, \"mask58\": [5742]}"));
    SimUnitModel model = SimUnitModel::full(2);
    model.has58GHz = false;
    CliBench fleet(SimDongle::Generation::V3, model);
    int units = 0;
    bool swapPending = false;
    fleet.cli.unitDone = [&] {
        fleet.rig.unit.setCabled(false);
        if (++units == 2)
            fleet.cli.requestStop();
        else
            swapPending = true;
    };
    fleet.onStep = [&] {
        if (swapPending && !fleet.usbd.isUnitAttached()) {
            swapPending = false;
            fleet.rig.unit.setCabled(true);
        }
    };
    QCOMPARE(fleet.run({ "apply", path, "--fleet" }), int(RavixCli::ExitBadInput));
    QCOMPARE(units, 2);
    QVERIFY(!wroteAnything(fleet.rig.unit));
    QVERIFY2(fleet.outText.contains("0 ok, 2 failed"), qPrintable(fleet.outText));

    // A fleet stopped before its first unit did nothing: not a success.
    CliBench empty;
    empty.rig.unit.setCabled(false);
    empty.onStep = [&] {
        if (empty.rig.clock.nowMs() > 2000)
            empty.cli.interrupt();
    };
    QCOMPARE(empty.run({ "apply", path, "--fleet" }), int(RavixCli::ExitFailed));
    QVERIFY(empty.outText.contains("Summary: 0 unit(s)"));
}

void TestCliHardening::messagesNameTheirCause()
{
    // A dongle in its bootloader is not a dongle that needs an upgrade.
    CliBench boot;
    // Replugged in its bootloader (as after a broken dongle update).
    boot.rig.dongle.unplug();
    boot.step(1000);
    boot.rig.dongle.setMode(SimDongle::Mode::Bootloader);
    boot.rig.dongle.plug();
    boot.step(1000);
    QCOMPARE(boot.usbd.usbDongleType, int(DongleV3Boot));
    QCOMPARE(boot.run({ "info" }), int(RavixCli::ExitFailed));
    QVERIFY2(
        boot.errText.contains("The dongle is running its bootloader"), qPrintable(boot.errText));
    QVERIFY(!boot.errText.contains("3.-1.-1"));

    // A unit without a hop table gets none printed.
    SimUnitModel model = SimUnitModel::full(2);
    model.hasHopTable = false;
    CliBench noHops(SimDongle::Generation::V3, model);
    QCOMPARE(noHops.run({ "info" }), int(RavixCli::ExitOk));
    QVERIFY2(noHops.outText.endsWith("Hop table:\n  none\n"), qPrintable(noHops.outText));

    // A unit that answers but cannot be read has no serial number to show.
    const QString path = dir.filePath("power.json");
    QVERIFY(writeFile(path, "{\"formatVersion\": 1, \"outputPower24\": 1}"));
    CliBench unread;
    unread.onStep = [&] {
        if (unread.usbd.isUnitAttached())
            unread.rig.unit.setWrongEchoReplies(1000);
    };
    QCOMPARE(unread.run({ "apply", path }), int(RavixCli::ExitFailed));
    QVERIFY2(unread.errText.startsWith("ravix-cli: Reading the unit failed at command "),
        qPrintable(unread.errText));
    // Told once, on standard error; standard output holds no result.
    QCOMPARE(unread.outText, QString());
}

void TestCliHardening::powerIsReadAsTextAndAsIndex()
{
    const QString path = dir.filePath("powers.json");
    // The text as the window shows it, and an older profile's index.
    QVERIFY(writeFile(
        path, "{\"formatVersion\": 1, \"outputPower24\": \"25mW 2 Bars\", \"outputPower58\": 1}"));
    CliBench bench;
    QCOMPARE(bench.run({ "apply", path }), int(RavixCli::ExitOk));
    QCOMPARE(bench.rig.unit.storedSettings().power24, 3);
    QCOMPARE(bench.rig.unit.storedSettings().power58, 1);

    const QString saved = dir.filePath("saved.json");
    QCOMPARE(bench.run({ "save-profile", saved }), int(RavixCli::ExitOk));
    const QJsonObject profile = QJsonDocument::fromJson(readFile(saved)).object();
    QCOMPARE(profile.value("outputPower24").toString(), QStringLiteral("25mW 2 Bars"));
    QCOMPARE(profile.value("outputPower58").toString(), QStringLiteral("140mW 4 Bars"));
}

QTEST_GUILESS_MAIN(TestCliHardening)
#include "tst_cli_hardening.moc"

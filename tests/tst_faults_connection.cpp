// Faults while the window loads a unit or stores its settings: the dongle
// pulled out, the unit switched off, a unit that answers garbage. Each
// scenario ends with the window usable again and the unit's permanent
// settings either the old ones or the new ones.
#include "tst_faults_bench.h"

Q_DECLARE_METATYPE(SimDongle::Generation)

namespace {

const QString CommunicationError = QStringLiteral("Communication error!");
const QString TimeoutText = QStringLiteral("Timeout!\r\nMake sure all cables are connected!");
// A serial dongle that is pulled out answers nothing; within the second it
// takes the link to notice that, the command in hand ends with this.
const QString DongleSilentText
    = QStringLiteral("The dongle does not answer!\r\nPlease unplug and replug the dongle!");
const QString DongleGone = QStringLiteral("Dongle: Disconnected");

// Connecting takes up to five supervision passes before the unit is asked for.
constexpr qint64 ConnectMs = 5 * 300 + 500;
// Store and Disconnect waits 500 ms after each item; a packet of up to 40
// slots takes 10 ms per slot.
constexpr qint64 StoreItemMs = 500 + 40 * 10 + 100;

// The edits the store scenarios make, and what the unit keeps for them.
void editSettings(FaultBench &bench)
{
    bench.combo("direction")->setCurrentIndex(1); // Receiver
    bench.combo("outputPower24")->setCurrentIndex(3);
    bench.lineEdit("deviceLabel")->setText(QStringLiteral("Stage left"));
}

SimUnitSettings editedSettings(SimUnitSettings settings)
{
    settings.direction = 1;
    settings.power24 = 3;
    settings.label = QByteArray("Stage left").leftJustified(32, '\0');
    return settings;
}

// The boxes shown, as "title | text".
QStringList boxes(const FaultBench &bench)
{
    QStringList shown;
    for (const RecordingPrompt::Message &message : bench.prompt.messages())
        shown << message.title + QStringLiteral(" | ") + message.text;
    return shown;
}

} // namespace

class TestFaultsConnection : public QObject
{
    Q_OBJECT

private slots:
    void unplugDuringLoad_data();
    void unplugDuringLoad();
    void unplugDuringStore_data();
    void unplugDuringStore();
    void powerOffDuringLoad();
    void unitAnswersEveryCommandWrongly_data();
    void unitAnswersEveryCommandWrongly();
};

void TestFaultsConnection::unplugDuringLoad_data()
{
    QTest::addColumn<SimDongle::Generation>("generation");
    QTest::newRow("second-generation dongle") << SimDongle::Generation::V2;
    QTest::newRow("third-generation dongle") << SimDongle::Generation::V3;
}

void TestFaultsConnection::unplugDuringLoad()
{
    QFETCH(SimDongle::Generation, generation);
    FaultBench bench(generation);
    QVERIFY(bench.waitForDongle());
    const SimUnitSettings settings = bench.unit().storedSettings();
    // Pulled out right after the 2.4 GHz mask query went out.
    qint64 unpluggedAt = -1;
    bench.unit().setPacketHook([&](int command) {
        if (command == SimUnit::CmdGetMask24 && unpluggedAt < 0) {
            unpluggedAt = bench.clock().nowMs();
            bench.dongle().unplugAfterRequests(1);
        }
    });

    QVERIFY(!bench.connectAndLoad());
    QVERIFY(unpluggedAt >= 0);
    QVERIFY(!bench.dongle().isPlugged());
    const QString expected
        = generation == SimDongle::Generation::V3 ? DongleSilentText : TimeoutText;
    QCOMPARE(boxes(bench), QStringList { CommunicationError + " | " + expected });
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Getting 2.4GHz Mask..."));
    QVERIFY(bench.clock().nowMs() - unpluggedAt <= FaultLimits::QueryWithoutWaitMs);
    QCOMPARE(bench.enabledUnitControl(), QString());

    // The link's next pass notices the dongle has gone.
    QVERIFY(bench.advanceUntil([&] { return bench.text("statusDongle") == DongleGone; }, 1000));
    QVERIFY(!bench.button("connect")->isEnabled());

    // Plugged in again, the window is ready once the link has let the unit go.
    bench.unit().setPacketHook(nullptr);
    bench.dongle().plug();
    QVERIFY(bench.waitUntilReady());
    QVERIFY(bench.statusContains("Ravix Disconnected"));
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(bench.prompt.messages().size(), 1);
    QVERIFY(bench.unit().storedSettings() == settings);
    QVERIFY(bench.unit().workingSettings() == settings);
}

void TestFaultsConnection::unplugDuringStore_data()
{
    QTest::addColumn<int>("lastCommand"); // the last packet before the unplug
    QTest::addColumn<bool>("stored");

    QTest::newRow("between deploy items") << int(SimUnit::CmdSetSettings) << false;
    QTest::newRow("before command 40") << int(SimUnit::CmdSetDeviceLabel) << false;
    QTest::newRow("after command 40, before its reply") << int(SimUnit::CmdStore) << true;
}

void TestFaultsConnection::unplugDuringStore()
{
    QFETCH(int, lastCommand);
    QFETCH(bool, stored);

    FaultBench bench;
    bench.start();
    bench.window->setLogDirectory(bench.dir.path() + QLatin1Char('/'));
    QVERIFY(bench.connectAndLoad());
    const SimUnitSettings old = bench.unit().storedSettings();
    const SimUnitSettings edited = editedSettings(old);
    editSettings(bench);
    bench.unit().clearReceived();
    qint64 unpluggedAt = -1;
    bench.unit().setPacketHook([&](int command) {
        if (command == lastCommand && unpluggedAt < 0) {
            unpluggedAt = bench.clock().nowMs();
            bench.dongle().unplugAfterRequests(1);
        }
    });
    const int linesBefore = bench.statusLines().size();

    bench.button("storeAndDisconnect")->click();
    QVERIFY(unpluggedAt >= 0);
    // Every item was written in order; the unit took those before the unplug.
    const QList<int> order { SimUnit::CmdSetSettings, SimUnit::CmdSetMask24,
        SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore };
    QCOMPARE(bench.unitCommands(), order.mid(0, order.indexOf(lastCommand) + 1));

    // The user is told which settings were not stored, and not that they were.
    const QString notStored
        = QStringLiteral("Settings were NOT stored: Settings, 2.4GHz mask and power, Device Label");
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages().first().title, QStringLiteral("Settings NOT stored!"));
    QVERIFY(bench.prompt.messages().first().text.startsWith(notStored + "\r\n"));
    const QStringList storeLines = bench.statusLines().mid(linesBefore);
    QCOMPARE(storeLines.first(), QStringLiteral("Storing settings..."));
    QCOMPARE(storeLines.last(), notStored);
    QVERIFY(!storeLines.contains("Disconnecting..."));
    const int itemsLeft = qMax(0, order.indexOf(SimUnit::CmdStore) - order.indexOf(lastCommand));
    QVERIFY(bench.clock().nowMs() - unpluggedAt
        <= itemsLeft * StoreItemMs + FaultLimits::QueryWithoutWaitMs);

    // The permanent store holds the old settings or, once command 40 had
    // arrived, the new ones; never a part of them.
    QCOMPARE(bench.unit().storeCount(), stored ? 1 : 0);
    QVERIFY(bench.unit().storedSettings() == (stored ? edited : old));

    // Plugged in again: connect, load what the unit works with, edit and store.
    QVERIFY(bench.advanceUntil([&] { return bench.text("statusDongle") == DongleGone; }, 1000));
    // Without the dongle the unit controls are locked, Store and Disconnect too.
    QCOMPARE(bench.enabledUnitControl(), QString());
    bench.unit().setPacketHook(nullptr);
    bench.dongle().plug();
    QVERIFY(bench.waitUntilReady());
    QVERIFY(bench.connectAndLoad());
    editSettings(bench);
    bench.button("storeAndDisconnect")->click();
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Disconnecting..."));
    QVERIFY(bench.waitUntilReady());
    QCOMPARE(bench.prompt.messages().size(), 1);
    QVERIFY(bench.unit().storedSettings() == edited);
    bench.unit().powerCycle();
    QVERIFY(bench.unit().workingSettings() == edited);
}

void TestFaultsConnection::powerOffDuringLoad()
{
    FaultBench bench;
    QVERIFY(bench.waitForDongle());
    const SimUnitSettings settings = bench.unit().storedSettings();
    // The power fails as the 5.8 GHz mask query arrives: it is never answered.
    qint64 offAt = -1;
    bench.unit().setPacketHook([&](int command) {
        if (command == SimUnit::CmdGetMask58 && offAt < 0) {
            offAt = bench.clock().nowMs();
            bench.unit().powerOffAfterPackets(1);
        }
    });

    QVERIFY(!bench.connectAndLoad(FaultLimits::QueryMs + 10000));
    QVERIFY(offAt >= 0);
    QVERIFY(!bench.unit().isPowered());
    QCOMPARE(boxes(bench), QStringList { CommunicationError + " | " + TimeoutText });
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Getting 5.8GHz Mask..."));
    // Ten attempts, each waiting out the input time-out, and no more.
    const qint64 waited = bench.clock().nowMs() - offAt;
    QVERIFY2(waited >= FaultLimits::QueryAttempts * FaultLimits::InputWaitMs
            && waited <= FaultLimits::QueryMs,
        qPrintable(QString::number(waited)));
    QCOMPARE(bench.enabledUnitControl(), QString());
    QVERIFY(!bench.dongle().isDmxOn());

    // The link lets the silent unit go; the window is ready for a new try.
    QVERIFY(bench.waitUntilReady());
    QCOMPARE(bench.text("statusRavix"), QStringLiteral("Ravix: Disconnected"));
    bench.unit().setPacketHook(nullptr);
    bench.unit().powerOn();
    QVERIFY(bench.connectUntilLoaded(5) > 0);
    QCOMPARE(bench.prompt.messages().size(), 1);
    QVERIFY(bench.unit().storedSettings() == settings);
    QVERIFY(bench.unit().workingSettings() == settings);
}

void TestFaultsConnection::unitAnswersEveryCommandWrongly_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attempts"); // packets per query: a bad checksum is tried again
    QTest::newRow("bad checksum") << "checksum"
                                  << "Checksum mismatch!\r\nPlease try again!" << 10;
    QTest::newRow("wrong echo") << "echo"
                                << "USB error!\r\nPlease unplug and replug the dongle!" << 1;
}

void TestFaultsConnection::unitAnswersEveryCommandWrongly()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    QFETCH(int, attempts);

    FaultBench bench;
    QVERIFY(bench.waitForDongle());
    const SimUnitSettings settings = bench.unit().storedSettings();
    const auto setFault = [&](int replies) {
        if (fault == "checksum")
            bench.unit().setBadChecksumReplies(replies);
        else
            bench.unit().setWrongEchoReplies(replies);
    };
    // From the unit's answer to the status query on: its attach frame is
    // checked before its protocol is believed, so that one comes intact.
    bench.unit().setPacketHook([&](int command) {
        if (command == 2)
            setFault(attempts);
    });

    // Every try ends with the same box, quickly, and the window recovers.
    for (int tries = 1; tries <= 2; ++tries) {
        QVERIFY(bench.waitUntilReady());
        const qint64 clickedAt = bench.clock().nowMs();
        QVERIFY(!bench.connectAndLoad());
        QVERIFY(bench.clock().nowMs() - clickedAt <= ConnectMs + FaultLimits::QueryWithoutWaitMs);
        QCOMPARE(bench.prompt.messages().size(), tries);
        QCOMPARE(boxes(bench).last(), CommunicationError + " | " + text);
        QCOMPARE(bench.statusLines().last(), QStringLiteral("Getting Device Info..."));
        QCOMPARE(bench.enabledUnitControl(), QString());
        QVERIFY(!bench.dongle().isDmxOn());
    }
    const QList<int> commands = bench.unitCommands();
    QCOMPARE(commands.size(), 2 * attempts);
    QCOMPARE(commands.count(SimUnit::CmdGetDeviceInfo), 2 * attempts);

    bench.unit().setPacketHook(nullptr);
    setFault(0);
    QVERIFY(bench.waitUntilReady());
    QVERIFY(bench.connectAndLoad());
    QVERIFY(bench.unit().storedSettings() == settings);
}

QTEST_MAIN(TestFaultsConnection)
#include "tst_faults_connection.moc"

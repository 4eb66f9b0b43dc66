// Deploy list, Store and Disconnect, factory defaults, the support dump and the
// device log, against the simulated dongle and unit.
#include "support/windowbench.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

namespace {

const QString storeButton = QStringLiteral("storeAndDisconnect");
const QString serialText = QStringLiteral("001a2b3c4d");

// A unit with a known hop table, so its dump is fully known.
SimUnitModel knownUnit(int protocol = 2)
{
    SimUnitModel model = SimUnitModel::full(protocol);
    model.hopTable.resize(84);
    for (int i = 0; i < model.hopTable.size(); ++i)
        model.hopTable[i] = char((i * 37 + 11) % 256);
    return model;
}

// A bench with its own log folder.
struct StoreBench
{
    explicit StoreBench(const SimUnitModel &model = knownUnit())
        : bench(SimDongle::Generation::V3, model)
    {
        bench.dongle().setBootloaderVersion(1, 3, 7);
    }

    bool load()
    {
        bench.start();
        bench.window->setLogDirectory(logDirectory());
        return bench.connectAndLoad();
    }

    QString logDirectory() const { return logs.path() + QLatin1Char('/'); }
    QString deviceLogPath() const
    {
        return logDirectory() + QStringLiteral("trx_") + serialText + QStringLiteral(".txt");
    }

    // Unit commands from now on; the dongle's own status polls are left out.
    void startRecording() { bench.unit().clearReceived(); }
    QList<int> commandsSent()
    {
        QList<int> commands = bench.unit().receivedCommands();
        commands.removeAll(SimUnit::CmdGetStatus);
        return commands;
    }
    QByteArray lastPacket(int command)
    {
        const QList<QByteArray> packets = bench.unit().receivedPackets();
        for (int i = packets.size() - 1; i >= 0; --i)
            if (quint8(packets.at(i).at(5)) == command)
                return packets.at(i);
        return QByteArray();
    }

    void clickStore() { bench.button(storeButton)->click(); }
    // The link sees the unit go and the window unloads it.
    bool waitForUnload()
    {
        return bench.advanceUntil([this] { return !bench.usbd->isUnitAttached(); });
    }

    QTemporaryDir logs;
    WindowBench bench;
};

// Frequency indices selected in a mask strip.
QList<int> selectedColumns(const QTableWidget *strip)
{
    QList<int> columns;
    for (const QModelIndex &index : strip->selectionModel()->selectedIndexes())
        columns.append(index.column());
    std::sort(columns.begin(), columns.end());
    return columns;
}

QList<int> maskedIndices(const QByteArray &mask)
{
    QList<int> indices;
    for (int f = 0; f < 84; ++f)
        if (quint8(mask.at(f / 8)) & (1 << (f % 8)))
            indices.append(f);
    return indices;
}

QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Receives the file URLs the desktop is asked to open.
class FolderRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestWindowStore : public QObject
{
    Q_OBJECT

private slots:
    void storeRoundTripSurvivesAPowerCycle();
    void listKeepsTheOrderOfFirstChange();
    void emptyListSendsOnlyTheStoreCommand();
    void legacyUnitStoreSendsNoStoreCommandAndNoLog();
    void factoryDefaults_data();
    void factoryDefaults();
    void longLabelIsCutAndWideCharactersBecomeZero();
    void labelFieldTakesNoControlCharacters();
    void rebootItemAndItemsWithoutAPacket();
    void failedStoreSaysWhatWasNotStoredAndKeepsTheEdits();
    void unpluggedDongleDisablesStoreUntilTheNextLoad();
    void deviceLogOnStoreIsNamedAfterTheSerial();
    void unopenableDeviceLogShowsABoxAndTheStoreGoesOn();
    void dumpOfAKnownUnitMatchesTheReferenceFile();
    void savingTwiceKeepsOnlyTheSecondDump();
    void failedDumpWriteSaysWhyAndKeepsTheOldDump();
    void cancelledSaveDialogWritesNothing();
    void openFolderHandsTheLogFolderToTheDesktop();
    void powerOutsideTheListIsWrittenBackAsRead();
    void factoryDefaultsWithoutAPowerListSendNo0xFF();
    void protocolOneStoreAndReloadKeepTheRadioMode_data();
    void protocolOneStoreAndReloadKeepTheRadioMode();
    void deployListIsEmptyAfterConstruction();
    void droppedSetCommandIsNamedAndLoggedAsReadBack();
    void untouchedFieldThatChangesIsNamed();
    void controlsAreLockedWhileTheStoreRuns();
};

void TestWindowStore::storeRoundTripSurvivesAPowerCycle()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();
    QList<qint64> arrivals;
    b.unit().setPacketHook([&](int) { arrivals.append(b.clock().nowMs()); });

    b.combo("direction")->setCurrentIndex(1); // Receiver
    b.combo("radioMode")->setCurrentIndex(5); // K8X 5.8GHz Repeater: mode byte 7
    b.combo("adaptiveHopping")->setCurrentIndex(0);
    b.combo("enableRDM")->setCurrentIndex(1);
    b.combo("enable58")->setCurrentIndex(0);
    b.combo("outputPower24")->setCurrentIndex(3);
    b.combo("outputPower58")->setCurrentIndex(0);
    b.button("maskOdd24")->click(); // on top of the unit's 0, 1, 82 and 83
    b.button("maskEven58")->click();
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Truss 4 \u00c4"));
    s.clickStore();

    // After command 40 every written group is read back, in the order written.
    QCOMPARE(s.commandsSent(),
        QList<int>({ SimUnit::CmdSetSettings, SimUnit::CmdSetMask24, SimUnit::CmdSetMask58,
            SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore, SimUnit::CmdGetSettings,
            SimUnit::CmdGetMask24, SimUnit::CmdGetMask58, SimUnit::CmdGetDeviceLabel }));
    // Each set-command has had its 500 ms before the next packet goes out.
    QCOMPARE(arrivals.size(), 9);
    for (int i = 1; i < 5; ++i)
        QVERIFY2(arrivals.at(i) - arrivals.at(i - 1) >= 500, qPrintable(QString::number(i)));

    SimUnitSettings expected = knownUnit().settings;
    expected.direction = 1;
    expected.radioMode = 7;
    expected.adaptiveHopping = 0;
    expected.downstreamRdm = 1;
    expected.enable58 = 0;
    expected.power24 = 3;
    expected.power58 = 0;
    expected.mask24 = QByteArray::fromHex("abaaaaaaaaaaaaaaaaaaae");
    expected.mask58 = QByteArray(11, char(0x55));
    expected.label = QByteArray("Truss 4 \xc4").leftJustified(32, '\0');
    QCOMPARE(b.unit().storeCount(), 1);
    QVERIFY(b.unit().storedSettings() == expected);
    QCOMPARE(b.statusLines().mid(b.statusLines().size() - 2),
        QStringList({ "Settings stored and verified.", "Disconnecting..." }));
    QVERIFY(!b.button("connect")->isEnabled());
    QVERIFY(b.prompt.messages().isEmpty());

    QVERIFY(s.waitForUnload());
    QVERIFY(!b.button(storeButton)->isEnabled());

    b.unit().powerCycle();
    QVERIFY(b.unit().workingSettings() == expected);
    QVERIFY(b.connectAndLoad());
    QCOMPARE(b.combo("direction")->currentIndex(), 1);
    QCOMPARE(b.combo("radioMode")->currentIndex(), 5);
    QCOMPARE(b.combo("adaptiveHopping")->currentIndex(), 0);
    QCOMPARE(b.combo("enableRDM")->currentIndex(), 1);
    QCOMPARE(b.combo("enable58")->currentIndex(), 0);
    QCOMPARE(b.combo("outputPower24")->currentIndex(), 3);
    QCOMPARE(b.combo("outputPower58")->currentIndex(), 0);
    QCOMPARE(b.lineEdit("deviceLabel")->text(), QStringLiteral("Truss 4 \u00c4"));
    QCOMPARE(
        selectedColumns(b.widget<QTableWidget>("tableFreq24")), maskedIndices(expected.mask24));
    QCOMPARE(
        selectedColumns(b.widget<QTableWidget>("tableFreq58")), maskedIndices(expected.mask58));
}

void TestWindowStore::listKeepsTheOrderOfFirstChange()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();

    QTest::ignoreMessage(QtDebugMsg, "(4)");
    b.combo("radioMode")->setCurrentIndex(2);
    QTest::ignoreMessage(QtDebugMsg, "(4, 0)");
    b.combo("outputPower24")->setCurrentIndex(0);
    b.combo("direction")->setCurrentIndex(1); // already queued with the settings
    s.clickStore();

    QCOMPARE(s.commandsSent(),
        QList<int>({ SimUnit::CmdSetSettings, SimUnit::CmdSetMask24, SimUnit::CmdStore,
            SimUnit::CmdGetSettings, SimUnit::CmdGetMask24 }));
    QVERIFY(b.statusContains(QStringLiteral("Settings sent to device.")));
    QVERIFY(b.statusContains(QStringLiteral("2.4GHz mask and power sent to device.")));
    QCOMPARE(b.unit().storedSettings().radioMode, quint8(4));
    QCOMPARE(b.unit().storedSettings().direction, quint8(1));
    QCOMPARE(b.unit().storedSettings().power24, quint8(0));

    // The store empties the list: a second store would send nothing but command 40.
    QVERIFY(s.waitForUnload());
    s.startRecording();
    QVERIFY(b.connectAndLoad());
    s.startRecording();
    s.clickStore();
    QCOMPARE(s.commandsSent(), QList<int>({ SimUnit::CmdStore }));
}

void TestWindowStore::emptyListSendsOnlyTheStoreCommand()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();
    const qint64 sleptBefore = b.clock().sleptMs();

    s.clickStore();

    QCOMPARE(s.commandsSent(), QList<int>({ SimUnit::CmdStore }));
    QCOMPARE(b.unit().storeCount(), 1);
    QVERIFY(b.clock().sleptMs() - sleptBefore < 500);
    const QStringList lines = b.statusLines();
    QCOMPARE(lines.mid(lines.size() - 3),
        QStringList({ QStringLiteral("Storing settings..."),
            QStringLiteral("Settings stored and verified."), QStringLiteral("Disconnecting...") }));
    QVERIFY(s.waitForUnload());
}

void TestWindowStore::legacyUnitStoreSendsNoStoreCommandAndNoLog()
{
    StoreBench s(SimUnitModel::legacy());
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    QVERIFY(b.widget<QCheckBox>("logDevices")->isChecked());
    s.startRecording();

    b.combo("outputPower24")->setCurrentIndex(0);
    b.button("maskEven24")->click();
    s.clickStore();

    QCOMPARE(s.commandsSent(), QList<int>({ SimUnit::CmdSetMask24Legacy }));
    const QByteArray packet = s.lastPacket(SimUnit::CmdSetMask24Legacy);
    QCOMPARE(quint8(packet.at(2)), quint8(21)); // length, no checksum slots follow
    QCOMPARE(b.unit().workingSettings().power24, quint8(0));
    // The even indices on top of the unit's 0 and 83.
    QCOMPARE(b.unit().workingSettings().mask24, QByteArray::fromHex("555555555555555555555d"));
    QCOMPARE(b.unit().storeCount(), 0);

    QCOMPARE(b.prompt.messages().size(), 1);
    QCOMPARE(b.prompt.messages().first().title, QStringLiteral("Configuration deployed"));
    QCOMPARE(b.prompt.messages().first().text,
        QStringLiteral("<h2>Configuration deployed</h2>The configuration has now been "
                       "transferred to the Ravix unit."));
    QVERIFY(!b.statusContains(QStringLiteral("2.4GHz mask and power sent to device.")));
    QCOMPARE(b.statusLines().last(), QStringLiteral("Disconnecting..."));
    QVERIFY(QDir(s.logDirectory()).entryList(QDir::Files).isEmpty());
}

void TestWindowStore::factoryDefaults_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("has58GHz");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("slot6");
    QTest::addColumn<int>("slot13"); // -1: not checked
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<QList<int>>("storeCommands");

    const QList<int> dualBand { SimUnit::CmdSetSettings, SimUnit::CmdSetMask24,
        SimUnit::CmdSetMask58, SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore,
        SimUnit::CmdGetSettings, SimUnit::CmdGetMask24, SimUnit::CmdGetMask58,
        SimUnit::CmdGetDeviceLabel };
    // The unit starts as Receiver (and on protocol 1 with pin 10 off).
    QTest::newRow("OEM mode, protocol 1: pin 10 in slot 13")
        << 1 << true << "deployDefaultPin10" << 1 << 1 << 1 << dualBand;
    QTest::newRow("OEM mode, protocol 2: direction 2 in slot 6")
        << 2 << true << "deployDefaultPin10" << 2 << -1 << 2 << dualBand;
    QTest::newRow("Flex button, protocol 1")
        << 1 << true << "deployDefaultFlexButton" << 0 << 0 << 1 << dualBand;
    QTest::newRow("Flex button, protocol 2, 2.4 GHz only")
        << 2 << false << "deployDefaultFlexButton" << 0 << -1 << 2
        << QList<int>({ SimUnit::CmdSetSettings, SimUnit::CmdSetMask24, SimUnit::CmdSetDeviceLabel,
               SimUnit::CmdStore, SimUnit::CmdGetSettings, SimUnit::CmdGetMask24,
               SimUnit::CmdGetDeviceLabel });
}

void TestWindowStore::factoryDefaults()
{
    QFETCH(int, protocol);
    QFETCH(bool, has58GHz);
    QFETCH(QString, button);
    QFETCH(int, slot6);
    QFETCH(int, slot13);
    QFETCH(int, modeByte);
    QFETCH(QList<int>, storeCommands);

    SimUnitModel model = knownUnit(protocol);
    model.has58GHz = has58GHz;
    model.settings.direction = 1;
    StoreBench s(model);
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();
    QList<qint64> arrivals;
    b.unit().setPacketHook([&](int) { arrivals.append(b.clock().nowMs()); });

    b.button(button)->click();

    QList<int> sent { SimUnit::CmdSetMask24 };
    if (has58GHz)
        sent.append(SimUnit::CmdSetMask58);
    sent << SimUnit::CmdSetSettings << SimUnit::CmdSetDeviceLabel;
    QCOMPARE(s.commandsSent(), sent);
    // Sent one right after the other, without the store's pauses.
    for (int i = 1; i < arrivals.size(); ++i)
        QVERIFY(arrivals.at(i) - arrivals.at(i - 1) < 500);

    const QByteArray mask24 = s.lastPacket(SimUnit::CmdSetMask24);
    // EU mask: 2400, 2401 and 2480 to 2483 MHz; slots 17 to 21 stay 0.
    QCOMPARE(mask24.mid(6, 16), QByteArray::fromHex("030000000000000000000f0000000000"));
    QCOMPARE(quint8(mask24.at(22)), quint8(1)); // second-highest power
    if (has58GHz) {
        const QByteArray mask58 = s.lastPacket(SimUnit::CmdSetMask58);
        QCOMPARE(mask58.mid(6, 16), QByteArray::fromHex("030000000000000000000f0000000000"));
        QCOMPARE(quint8(mask58.at(22)), quint8(1));
    }
    const QByteArray settings = s.lastPacket(SimUnit::CmdSetSettings);
    QCOMPARE(quint8(settings.at(6)), quint8(slot6));
    if (slot13 >= 0)
        QCOMPARE(quint8(settings.at(13)), quint8(slot13));
    QCOMPARE(quint8(settings.at(8)), quint8(modeByte)); // K8 Compatibility Mode
    QCOMPARE(quint8(settings.at(9)), quint8(1)); // adaptive hopping on
    QCOMPARE(quint8(settings.at(12)), quint8(1)); // downstream RDM on
    QCOMPARE(quint8(settings.at(14)), quint8(1)); // 5.8 GHz enable as it was
    QCOMPARE(s.lastPacket(SimUnit::CmdSetDeviceLabel).mid(6, 32),
        QByteArray("Ravix").leftJustified(32, '\0'));

    const QStringList lines = b.statusLines();
    QVERIFY(lines.contains(QStringLiteral("Restoring Factory Settings...")));
    QCOMPARE(lines.last(),
        QStringLiteral(
            "Factory Settings Restored. Click [Store and Disconnect] to save permanently!"));
    QCOMPARE(b.unit().storeCount(), 0);

    // The control changes have queued the groups again; Store sends them before 40.
    s.startRecording();
    s.clickStore();
    QCOMPARE(s.commandsSent(), storeCommands);
    const SimUnitSettings stored = b.unit().storedSettings();
    QCOMPARE(stored.label, QByteArray("Ravix").leftJustified(32, '\0'));
    QCOMPARE(stored.power24, quint8(1));
    // A protocol-1 unit takes the list position and keeps K8's mode byte, 2.
    QCOMPARE(stored.radioMode, quint8(2));
}

void TestWindowStore::longLabelIsCutAndWideCharactersBecomeZero()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();

    // 31 plain characters, a euro sign at position 31, then more than the field holds.
    const QString label = QString(31, QLatin1Char('L')) + QStringLiteral("\u20acTAIL");
    b.lineEdit("deviceLabel")->setText(label);
    QVERIFY(b.lineEdit("deviceLabel")->text().size() <= 32);
    QCOMPARE(b.window->deploy(5), 0);

    const QByteArray packet = s.lastPacket(SimUnit::CmdSetDeviceLabel);
    QCOMPARE(quint8(packet.at(2)), quint8(38));
    QCOMPARE(packet.mid(6, 32), QByteArray(31, 'L') + QByteArray(1, '\0'));
    QCOMPARE(b.unit().workingSettings().label, QByteArray(31, 'L') + QByteArray(1, '\0'));
}

void TestWindowStore::rebootItemAndItemsWithoutAPacket()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();

    // 1 and 3 name no group that can be written: nothing goes out.
    QCOMPARE(b.window->deploy(1), 0);
    QCOMPARE(b.window->deploy(3), 0);
    QVERIFY(s.commandsSent().isEmpty());

    QCOMPARE(b.window->deploy(6), 0);
    QCOMPARE(s.commandsSent(), QList<int>({ SimUnit::CmdReboot }));
    const QByteArray packet = s.lastPacket(SimUnit::CmdReboot);
    QCOMPARE(quint8(packet.at(2)), quint8(7));
    QCOMPARE(quint8(packet.at(6)), quint8(10));
    QCOMPARE(b.statusLines().last(), QStringLiteral("Reboot command sent to device."));
    QCOMPARE(b.unit().mode(), SimUnit::Mode::Bootloader);
}

// The unit takes the settings and the label, then its cable comes loose
// before command 40: the user is told plainly what was not stored, and the
// edits stay so that the same Store can write them again.
void TestWindowStore::failedStoreSaysWhatWasNotStoredAndKeepsTheEdits()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    const SimUnitSettings storedBefore = b.unit().storedSettings();
    b.unit().setPacketHook([&](int command) {
        if (command == SimUnit::CmdSetDeviceLabel)
            b.unit().setCabled(false);
    });
    b.combo("direction")->setCurrentIndex(1);
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Never stored"));
    s.clickStore();

    QCOMPARE(b.unit().workingSettings().label, QByteArray("Never stored").leftJustified(32, '\0'));
    QCOMPARE(b.unit().storeCount(), 0);
    QVERIFY(b.unit().storedSettings() == storedBefore);
    const QString notStored = QStringLiteral("Settings were NOT stored: Settings, Device Label");
    QCOMPARE(b.statusLines().last(), notStored);
    QVERIFY(!b.statusContains(QStringLiteral("Disconnecting...")));
    QCOMPARE(b.prompt.messages().size(), 1);
    const RecordingPrompt::Message box = b.prompt.messages().first();
    QCOMPARE(box.kind, Prompt::Kind::Warning);
    QCOMPARE(box.title, QStringLiteral("Settings NOT stored!"));
    QVERIFY2(box.text.startsWith(notStored + QStringLiteral("\r\n")), qPrintable(box.text));
    QVERIFY(box.text.contains(QStringLiteral("did not answer")));
    // The edits and the way to store them stay.
    QCOMPARE(b.lineEdit("deviceLabel")->text(), QStringLiteral("Never stored"));
    QCOMPARE(b.combo("direction")->currentIndex(), 1);
    QVERIFY(b.lineEdit("deviceLabel")->isEnabled());
    QVERIFY(b.button(storeButton)->isEnabled());

    // Cabled again, the same button writes the kept items and stores them.
    b.unit().setPacketHook(nullptr);
    s.startRecording();
    b.unit().setCabled(true);
    s.clickStore();
    const QList<int> sent = s.commandsSent();
    QCOMPARE(sent.mid(sent.size() - 5),
        QList<int>({ SimUnit::CmdSetSettings, SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore,
            SimUnit::CmdGetSettings, SimUnit::CmdGetDeviceLabel }));
    QCOMPARE(b.unit().storedSettings().label, QByteArray("Never stored").leftJustified(32, '\0'));
    QCOMPARE(b.unit().storedSettings().direction, quint8(1));
    QCOMPARE(b.statusLines().last(), QStringLiteral("Disconnecting..."));
    QCOMPARE(b.prompt.messages().size(), 1);
}

// With the dongle gone nothing can reach the unit: Store and Disconnect stays
// disabled until a unit has been loaded again.
void TestWindowStore::unpluggedDongleDisablesStoreUntilTheNextLoad()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Edited"));
    QVERIFY(b.button(storeButton)->isEnabled());

    b.dongle().unplug();
    QVERIFY(b.advanceUntil(
        [&] { return b.text("statusDongle") == QStringLiteral("Dongle: Disconnected"); }));
    QVERIFY(!b.button(storeButton)->isEnabled());
    QVERIFY(!b.lineEdit("deviceLabel")->isEnabled());

    b.dongle().plug();
    // The link finds the dongle again and notices that no unit answers behind it.
    QVERIFY(b.advanceUntil([&] {
        return b.usbd->isDongleOpen() && !b.usbd->isUnitAttached()
            && b.button("connect")->isEnabled();
    }));
    QVERIFY(!b.button(storeButton)->isEnabled());
    QVERIFY(b.connectAndLoad());
    QVERIFY(b.button(storeButton)->isEnabled());
}

void TestWindowStore::deviceLogOnStoreIsNamedAfterTheSerial()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Logged"));
    s.clickStore();

    QCOMPARE(QDir(s.logDirectory()).entryList(QDir::Files),
        QStringList({ QStringLiteral("trx_001a2b3c4d.txt") }));
    const QList<QByteArray> lines = fileLines(s.deviceLogPath());
    QCOMPARE(lines.size(), 29);
    QCOMPARE(lines.value(1).left(6), QByteArray("Date: "));
    QCOMPARE(lines.value(18), QByteArray("Device Label:\tLogged\r"));
    QCOMPARE(b.unit().storeCount(), 1);

    // Without "Log when storing data" no file is written.
    StoreBench quiet;
    QVERIFY(quiet.load());
    quiet.bench.widget<QCheckBox>("logDevices")->setChecked(false);
    quiet.clickStore();
    QCOMPARE(quiet.bench.unit().storeCount(), 1);
    QVERIFY(QDir(quiet.logDirectory()).entryList(QDir::Files).isEmpty());
}

void TestWindowStore::unopenableDeviceLogShowsABoxAndTheStoreGoesOn()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    const QString missingFolder = s.logDirectory() + QStringLiteral("gone/");
    b.window->setLogDirectory(missingFolder);
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Still stored"));
    s.clickStore();

    QCOMPARE(b.prompt.messages().size(), 1);
    QCOMPARE(b.prompt.messages().first().title, QStringLiteral("Log file error!"));
    // The box names the file and, on a second line, the reason.
    const QStringList boxLines = b.prompt.messages().first().text.split(QLatin1Char('\n'));
    QCOMPARE(boxLines.size(), 2);
    QCOMPARE(boxLines.first(),
        QStringLiteral("Couldn't open ") + missingFolder
            + QStringLiteral("trx_001a2b3c4d.txt for log output!"));
    QVERIFY(!boxLines.last().isEmpty());
    QCOMPARE(b.unit().storeCount(), 1);
    QCOMPARE(b.unit().storedSettings().label, QByteArray("Still stored").leftJustified(32, '\0'));
    QCOMPARE(b.statusLines().last(), QStringLiteral("Disconnecting..."));
}

void TestWindowStore::labelFieldTakesNoControlCharacters()
{
    StoreBench s;
    QVERIFY(s.load());
    QLineEdit *label = s.bench.lineEdit("deviceLabel");
    label->clear();
    QTest::keyClicks(label, QStringLiteral("Stage"));
    // Typed or pasted (insert is what a paste does): C0, DEL and C1 are refused.
    for (const QString &control : { QStringLiteral("\x1b[2J"), QStringLiteral("\a"),
             QStringLiteral("a\nb"), QString(QChar(0x7F)), QString(QChar(0x9B)) + "2J" }) {
        label->insert(control);
        QCOMPARE(label->text(), QStringLiteral("Stage"));
    }
    label->insert(QStringLiteral(" Left"));
    QCOMPARE(label->text(), QStringLiteral("Stage Left"));
}

void TestWindowStore::dumpOfAKnownUnitMatchesTheReferenceFile()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    QVERIFY(b.button("saveDebugData")->isEnabled());
    const QString path = s.logs.path() + QStringLiteral("/support.txt");
    b.prompt.answerFileDialog(path);

    b.button("saveDebugData")->click();

    QCOMPARE(b.prompt.fileRequests().size(), 1);
    const RecordingPrompt::FileRequest request = b.prompt.fileRequests().first();
    QVERIFY(request.save);
    QCOMPARE(request.caption, QStringLiteral("Enter a filename"));
    // Proposed in the log folder.
    QCOMPARE(request.directory, s.logDirectory() + QStringLiteral("trx_001a2b3c4d.txt"));
    QCOMPARE(request.filter, QStringLiteral("Text files (*.txt)"));

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QByteArray dump = written.readAll();
    QFile reference(QFINDTESTDATA("data/trx_dump_simulated_k8x.txt"));
    QVERIFY(reference.open(QIODevice::ReadOnly));
    const QByteArray expected = reference.readAll();

    // Only the date differs from run to run.
    const QRegularExpression date(
        QStringLiteral("\r\nDate: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"));
    const QRegularExpressionMatch found = date.match(QString::fromLatin1(dump));
    QVERIFY(found.hasMatch());
    dump.replace(found.capturedStart(), found.capturedLength(), "\r\nDate: <any>\r\n");
    const QList<QByteArray> got = dump.split('\n');
    const QList<QByteArray> want = expected.split('\n');
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        QCOMPARE(got.at(i), want.at(i));
    QCOMPARE(dump, expected);
}

void TestWindowStore::savingTwiceKeepsOnlyTheSecondDump()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    const QString path = s.logs.path() + QStringLiteral("/twice.txt");
    b.prompt.answerFileDialog(path);
    b.button("saveDebugData")->click();
    const qint64 firstSize = QFileInfo(path).size();

    b.lineEdit("deviceLabel")->setText(QStringLiteral("X"));
    b.prompt.answerFileDialog(path);
    b.button("saveDebugData")->click();

    const QList<QByteArray> lines = fileLines(path);
    QCOMPARE(lines.size(), 29);
    QCOMPARE(lines.value(18), QByteArray("Device Label:\tX\r"));
    QCOMPARE(QFileInfo(path).size(), firstSize - qint64(QByteArray("Ravix Stage Left").size() - 1));
    QVERIFY(b.prompt.messages().isEmpty());
}

void TestWindowStore::failedDumpWriteSaysWhyAndKeepsTheOldDump()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    b.prompt.answerFileDialog(QStringLiteral("/dev/full"));
    b.button("saveDebugData")->click();
    QCOMPARE(b.prompt.messages().size(), 1);
    QCOMPARE(b.prompt.messages().first().title, QStringLiteral("Log file error!"));
    QVERIFY2(
        b.prompt.messages().first().text.startsWith("Couldn't open /dev/full for log output!\n"),
        qPrintable(b.prompt.messages().first().text));
    QVERIFY(b.prompt.messages().first().text.contains("No space left on device"));

    // A dump whose folder cannot be made (a file is in its place) leaves the file alone.
    const QString file = s.logs.path() + QStringLiteral("/plain");
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("old") == 3);
    plain.close();
    b.prompt.answerFileDialog(file + QStringLiteral("/trx.txt"));
    b.button("saveDebugData")->click();
    QCOMPARE(b.prompt.messages().size(), 2);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), QByteArray("old"));
}

void TestWindowStore::cancelledSaveDialogWritesNothing()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    b.button("saveDebugData")->click(); // no answer queued: the dialog is cancelled

    QCOMPARE(b.prompt.fileRequests().size(), 1);
    QVERIFY(QDir(s.logDirectory()).entryList(QDir::Files).isEmpty());
    QVERIFY(b.prompt.messages().isEmpty());
}

void TestWindowStore::openFolderHandsTheLogFolderToTheDesktop()
{
    StoreBench s;
    s.bench.start();
    // A folder name a shell would split or interpret.
    const QString folder = s.logs.path() + QStringLiteral("/my logs; $(echo x)/");
    s.bench.window->setLogDirectory(folder);
    FolderRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");

    s.bench.button("openSystemLogFilePath")->click();

    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(recorder.opened.size(), 1);
    QVERIFY(recorder.opened.first().isLocalFile());
    QCOMPARE(recorder.opened.first().toLocalFile(), folder);
    QVERIFY(s.bench.statusLines().isEmpty());

    // Without a file manager (nothing on the PATH to open it with) the window says so.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", s.logs.path().toLocal8Bit());
    s.bench.button("openSystemLogFilePath")->click();
    qputenv("PATH", savedPath);
    QCOMPARE(s.bench.statusLines(),
        QStringList { "No file manager could be opened. The log folder is " + folder });
}

// A unit that reports a power byte the list does not hold shows no power item;
// storing a mask edit gives the unit its byte back, not 0xFF.
void TestWindowStore::powerOutsideTheListIsWrittenBackAsRead()
{
    SimUnitModel model = knownUnit();
    model.settings.power24 = 7;
    model.settings.power58 = 5;
    StoreBench s(model);
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    QCOMPARE(b.combo("outputPower24")->currentIndex(), -1);
    QCOMPARE(b.combo("outputPower58")->currentIndex(), -1);
    s.startRecording();

    b.button("maskOdd24")->click();
    b.button("maskEven58")->click();
    s.clickStore();

    QCOMPARE(quint8(s.lastPacket(SimUnit::CmdSetMask24).at(22)), quint8(7));
    QCOMPARE(quint8(s.lastPacket(SimUnit::CmdSetMask58).at(22)), quint8(5));
    QCOMPARE(b.unit().storeCount(), 1);
    QCOMPARE(b.unit().storedSettings().power24, quint8(7));
    QCOMPARE(b.unit().storedSettings().power58, quint8(5));
    QCOMPARE(b.unit().storedSettings().mask58, QByteArray(11, char(0x55)));
}

// A unit without 2.4 GHz radio has no power list to choose the default from.
void TestWindowStore::factoryDefaultsWithoutAPowerListSendNo0xFF()
{
    SimUnitModel model = knownUnit();
    model.has24GHz = false;
    StoreBench s(model);
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    QCOMPARE(b.combo("outputPower24")->count(), 0);
    s.startRecording();

    b.button("deployDefaultFlexButton")->click();

    const QByteArray mask24 = s.lastPacket(SimUnit::CmdSetMask24);
    QVERIFY(!mask24.isEmpty());
    QCOMPARE(quint8(mask24.at(22)), quint8(0)); // no byte was read for the band
    QCOMPARE(quint8(s.lastPacket(SimUnit::CmdSetMask58).at(22)), quint8(1));
}

void TestWindowStore::protocolOneStoreAndReloadKeepTheRadioMode_data()
{
    QTest::addColumn<bool>("has58GHz");
    QTest::addColumn<int>("index"); // -1: the mode is left as loaded
    QTest::addColumn<QString>("mode");
    QTest::newRow("K8 as loaded") << true << -1 << "K8 Compatibility Mode";
    QTest::newRow("K7") << true << 0 << "K7 Compatibility Mode";
    QTest::newRow("K8X 2.4GHz") << true << 2 << "K8X 2.4GHz";
    QTest::newRow("K8X 5.8GHz") << true << 3 << "K8X 5.8GHz";
    QTest::newRow("2.4 GHz only, K8X 2.4GHz") << false << 2 << "K8X 2.4GHz";
}

// On protocol 1 the settings carry the mode's list position; what the unit
// reports after a store and a power cycle loads as the same mode again, so
// storing twice never walks the mode down.
void TestWindowStore::protocolOneStoreAndReloadKeepTheRadioMode()
{
    QFETCH(bool, has58GHz);
    QFETCH(int, index);
    QFETCH(QString, mode);
    SimUnitModel model = knownUnit(1);
    model.has58GHz = has58GHz;
    model.settings.radioMode = 3; // K8 Compatibility Mode
    StoreBench s(model);
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    QCOMPARE(b.combo("radioMode")->currentText(), QStringLiteral("K8 Compatibility Mode"));

    for (int round = 0; round < 2; ++round) {
        s.startRecording();
        if (index >= 0 && round == 0)
            b.combo("radioMode")->setCurrentIndex(index);
        b.combo("adaptiveHopping")->setCurrentIndex(round % 2); // the settings go out
        s.clickStore();
        const QByteArray settings = s.lastPacket(SimUnit::CmdSetSettings);
        QVERIFY(!settings.isEmpty());
        QCOMPARE(int(quint8(settings.at(8))), b.combo("radioMode")->currentIndex());
        QCOMPARE(b.unit().storeCount(), round + 1);

        QVERIFY(s.waitForUnload());
        b.unit().powerCycle();
        QVERIFY(b.connectAndLoad());
        QCOMPARE(b.combo("radioMode")->currentText(), mode);
    }
}

// The constructor blanks the controls, which queues items; it ends with an
// empty list, so the first change after start-up is the only item.
void TestWindowStore::deployListIsEmptyAfterConstruction()
{
    WindowBench bench;
    bench.start();
    QTest::ignoreMessage(QtDebugMsg, "(0)");
    bench.window->deployListAppend(0);
}

// The unit confirms command 40 but never got the label: the window reads the
// written groups back, names the field, keeps the edits and the connection,
// and the device log records what the unit holds.
void TestWindowStore::droppedSetCommandIsNamedAndLoggedAsReadBack()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    s.startRecording();
    b.unit().setPacketHook([&](int command) {
        if (command == SimUnit::CmdSetSettings)
            b.unit().setLostPackets(1);
    });
    b.combo("adaptiveHopping")->setCurrentIndex(0);
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Dropped"));
    s.clickStore();

    QCOMPARE(s.commandsSent(),
        QList<int>({ SimUnit::CmdSetSettings, SimUnit::CmdStore, SimUnit::CmdGetSettings,
            SimUnit::CmdGetDeviceLabel }));
    const QString verdict = QStringLiteral(
        "Settings NOT stored as meant: Device Name reads back \"Ravix Stage Left\" (meant "
        "\"Dropped\")");
    QCOMPARE(b.statusLines().last(), verdict);
    QVERIFY(!b.statusContains(QStringLiteral("Settings stored and verified.")));
    QVERIFY(!b.statusContains(QStringLiteral("Disconnecting...")));
    QCOMPARE(b.prompt.messages().size(), 1);
    QCOMPARE(b.prompt.messages().first().title, QStringLiteral("Settings NOT stored as meant!"));
    QVERIFY(b.prompt.messages().first().text.startsWith(verdict + QStringLiteral("\r\n")));
    // The settings that arrived are in the log as read back; the label is the unit's.
    const QList<QByteArray> log = fileLines(s.deviceLogPath());
    QCOMPARE(log.value(18), QByteArray("Device Label:\tRavix Stage Left\r"));
    QCOMPARE(log.value(22), QByteArray("AFHSS:\tOff\r"));
    // Connected, the edits kept and editable again.
    QVERIFY(b.usbd->isUnitAttached());
    QVERIFY(b.window->hasUnstoredEdits());
    QVERIFY(b.lineEdit("deviceLabel")->isEnabled());
    QVERIFY(b.button(storeButton)->isEnabled());
    QVERIFY(b.button("applyProfile")->isEnabled());

    // The same Store writes both groups again and verifies them.
    b.unit().setPacketHook(nullptr);
    s.clickStore();
    QCOMPARE(b.unit().storedSettings().label, QByteArray("Dropped").leftJustified(32, '\0'));
    QCOMPARE(b.statusLines().mid(b.statusLines().size() - 2),
        QStringList({ "Settings stored and verified.", "Disconnecting..." }));
    QCOMPARE(fileLines(s.deviceLogPath()).value(18), QByteArray("Device Label:\tDropped\r"));
}

// Only adaptive hopping is edited; the unit garbles the radio mode as it
// takes the settings (as a unit does that is written in another protocol's
// encoding). The field the user never touched is named.
void TestWindowStore::untouchedFieldThatChangesIsNamed()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    QCOMPARE(b.combo("radioMode")->currentText(), QStringLiteral("K8X 5.8GHz"));
    b.unit().setPacketHook([&](int command) {
        if (command != SimUnit::CmdSetSettings)
            return;
        SimUnitSettings garbled = b.unit().workingSettings();
        garbled.radioMode = 2;
        b.unit().setWorkingSettings(garbled);
    });
    b.combo("adaptiveHopping")->setCurrentIndex(0);
    s.clickStore();

    QCOMPARE(b.statusLines().last(),
        QStringLiteral("Settings NOT stored as meant: Radio Transmitter Mode reads back K8 "
                       "Compatibility Mode (meant K8X 5.8GHz)"));
    QVERIFY(!b.statusContains(QStringLiteral("Disconnecting...")));
    QCOMPARE(b.prompt.messages().size(), 1);
    QCOMPARE(
        fileLines(s.deviceLogPath()).value(21), QByteArray("Tx Mode:\tK8 Compatibility Mode\r"));
}

// From the click until the store has ended nothing can be edited: an edit
// then would be neither written nor kept.
void TestWindowStore::controlsAreLockedWhileTheStoreRuns()
{
    StoreBench s;
    QVERIFY(s.load());
    WindowBench &b = s.bench;
    const QStringList editors { "deviceLabel", "enableRDM", "radioMode", "outputPower24",
        "maskEven58", "tableFreq24", "deployDefaultPin10", "applyProfile", storeButton };
    QStringList enabledDuringStore;
    int storeSteps = 0;
    // The status box is written on the window's thread at each step of the store.
    QObject::connect(b.textView("statusBox"), &QPlainTextEdit::textChanged, [&] {
        if (!b.statusContains(QStringLiteral("Storing settings...")))
            return;
        ++storeSteps;
        for (const QString &name : editors)
            if (b.widget<QWidget>(name)->isEnabled() && !enabledDuringStore.contains(name))
                enabledDuringStore.append(name);
    });
    b.lineEdit("deviceLabel")->setText(QStringLiteral("Locked"));
    b.combo("outputPower24")->setCurrentIndex(2);
    s.clickStore();

    QVERIFY(storeSteps >= 4); // storing, two groups sent, the verdict, disconnecting
    QVERIFY2(enabledDuringStore.isEmpty(), qPrintable(enabledDuringStore.join(", ")));
    QCOMPARE(b.unit().storedSettings().label, QByteArray("Locked").leftJustified(32, '\0'));
    // The unit goes: the controls stay locked until the next load.
    for (const QString &name : editors)
        QVERIFY2(!b.widget<QWidget>(name)->isEnabled(), qPrintable(name));
    QVERIFY(s.waitForUnload());
    QVERIFY(b.connectAndLoad());
    for (const QString &name : editors)
        QVERIFY2(b.widget<QWidget>(name)->isEnabled(), qPrintable(name));
}

QTEST_MAIN(TestWindowStore)
#include "tst_window_store.moc"

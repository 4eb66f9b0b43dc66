// Loading a unit into the window, against the simulated dongle and unit: the
// query order per protocol and capabilities, what the controls show, the
// firmware notice, the hop table rules and the uptime.
#include "support/windowbench.h"

#include "device/trxdisplay.h"
#include "device/trxmask.h"
#include "device/trxtables.h"

#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QtTest>

// Registers SimUnitModel with the meta-type system so that the data rows can carry whole unit
// models through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(SimUnitModel)

namespace {
// Reports which columns of row 0 are selected, in ascending order; a column whose cell has no item
// counts as unselected rather than failing.
QList<int> selectedColumns(const QTableWidget *strip)
{
    QList<int> columns;
    for (int column = 0; column < strip->columnCount(); ++column)
        if (strip->item(0, column) && strip->item(0, column)->isSelected())
            columns.append(column);
    return columns;
}

// Lists the masked frequency indices in ascending order, the same order selectedColumns yields, so
// a strip and a mask can be compared with one QCOMPARE.
QList<int> maskedFrequencies(const QByteArray &mask)
{
    QList<int> indices;
    for (int i = 0; i < kMaskFrequencies; ++i)
        if (isIndexMasked(mask, i))
            indices.append(i);
    return indices;
}

// Item texts in combo order, for comparing a whole list at once.
QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// A dual-band protocol-2 unit whose settings differ from every default.
SimUnitModel distinctiveUnit()
{
    // Starts from a fully capable protocol-2 unit and then moves each setting off its default, so
    // that a control left at its default shows up as a failure.
    SimUnitModel model = SimUnitModel::full(2);
    model.settings.direction = 1;
    model.settings.radioMode = 6; // the 2.4 GHz repeater: its adaptive mask is shown
    model.settings.adaptiveHopping = 0;
    model.settings.downstreamRdm = 1;
    model.settings.enable58 = 1;
    model.settings.mask24 = QByteArray::fromHex("0500000000000000000008");
    model.settings.power24 = 3;
    model.settings.mask58 = QByteArray::fromHex("00800000000000000000f0");
    model.settings.power58 = 1;
    // Leading and trailing spaces plus NUL padding to 32 bytes; the window is expected to show the
    // trimmed "Truss 4".
    model.settings.label = QByteArray("  Truss 4  ").leftJustified(32, '\0');
    // Firmware 3.0.17 is past the 2.1.702 threshold exercised in firmwareNotice, so no update
    // notice is expected.
    model.firmwareMajor = 3;
    model.firmwareMinor = 0;
    model.firmwareBuild = 17;
    return model;
}
} // namespace

// Each private slot is one test, and each slot ending in _data supplies the rows for the slot of
// the same name.
class TstWindowLoad : public QObject
{
    Q_OBJECT

private slots:
    void fullUnitLoadsInOrderAndShowsEverything();
    void queriesFollowProtocolAndCapabilities_data();
    void queriesFollowProtocolAndCapabilities();
    void protocolOneUnit();
    void protocolZeroUnit();
    void adaptiveMaskFollowsRadioMode_data();
    void adaptiveMaskFollowsRadioMode();
    void radioModeBeyondTheTableShowsNoItem();
    void firmwareNotice_data();
    void firmwareNotice();
    void oldDongleSkipsHopTable();
    void uptimeText();
    void uptimeArrivesAsLiveData();
    void uptimeIgnoresRepliesToOtherCommands();
    void hopTableShowsItsFirstEntriesWhenItsTabOpens();
    void channelMapClickLeavesNoSelectionColour();
    void maskControlsReachTheirTables_data();
    void maskControlsReachTheirTables();
    void tableEditsReachTheUnit_data();
    void tableEditsReachTheUnit();
    void loadLeavesNothingToDeploy();
};

// One load of the distinctive unit through a V3 dongle, checking the queries, the status trail and
// every field the load fills.
void TstWindowLoad::fullUnitLoadsInOrderAndShowsEverything()
{
    const SimUnitModel model = distinctiveUnit();
    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());

    // The rows of queriesFollowProtocolAndCapabilities tie these commands to the status steps in
    // order: 10 info, 9 capabilities, 24 label, 14 and 16 the two masks, 22 radio id, 12 settings,
    // 20 adaptive mask, 18 hop table, then 30, which turns on live data.
    QCOMPARE(bench.unitCommands(), QList<int>({ 10, 9, 24, 14, 16, 22, 12, 20, 18, 30 }));
    // Two connection lines, then one line per query step except the final command 30, then the
    // closing line.
    QCOMPARE(bench.statusLines(),
        QStringList({ "Connecting...", "Ravix Connected, v2", "Getting Device Info...",
            "Getting Device Capabilities....", "Getting Device Label...", "Getting 2.4GHz Mask...",
            "Getting 5.8GHz Mask...", "Getting Radio Id...", "Getting Device Settings",
            "Getting Adaptive Mask...", "Getting Hop Table...", "Load Complete!" }));
    // A clean load raises no prompt.
    QVERIFY(bench.prompt.messages().isEmpty());

    // Identity.
    QCOMPARE(bench.text("trxSerial"), QStringLiteral("001a2b3c4d"));
    QCOMPARE(bench.text("trxMCU"), QStringLiteral("001E9705"));
    QCOMPARE(bench.text("trxCode"), QStringLiteral("4B385801"));
    QCOMPARE(bench.text("trxVersion"), QStringLiteral("3.0.17"));
    QCOMPARE(bench.text("trxBootloader"), QStringLiteral("1.2.3"));
    QCOMPARE(bench.text("trxHWVersion"), QStringLiteral("3"));
    QCOMPARE(bench.text("trxModel"), QStringLiteral("K8X Dual Band"));
    QCOMPARE(bench.text("statusRavix"), QStringLiteral("K8X Dual Band"));
    QCOMPARE(bench.text("addonVersion"), QStringLiteral("Addon P1 X11"));
    // The MCU signature text is also mapped to a chip name by the window's own lookup.
    QCOMPARE(
        bench.window->getModelFromSignature(bench.text("trxMCU")), QStringLiteral("ATMega1284P"));

    // Settings.
    QCOMPARE(bench.lineEdit("deviceLabel")->text(), QStringLiteral("Truss 4"));
    QCOMPARE(bench.lineEdit("radioID")->text(), QStringLiteral("12AB34CD"));
    // The 2.4 GHz power list depends on the protocol; the protocol-0 load further down expects
    // powerLevels24(0).
    QCOMPARE(comboItems(bench.combo("outputPower24")), powerLevels24(2));
    QCOMPARE(bench.combo("outputPower24")->currentIndex(), 3);
    QCOMPARE(comboItems(bench.combo("outputPower58")), powerLevels58());
    QCOMPARE(bench.combo("outputPower58")->currentIndex(), 1);
    // A protocol-2 unit offers six radio modes, against four on protocol 1. The mode byte maps to
    // the index byte minus 2, so byte 6 selects index 4, the 2.4 GHz repeater.
    QCOMPARE(bench.combo("radioMode")->count(), 6);
    QCOMPARE(bench.combo("radioMode")->currentText(), QStringLiteral("K8X 2.4GHz Repeater"));
    QCOMPARE(comboItems(bench.combo("direction")), directionList());
    QCOMPARE(bench.combo("direction")->currentIndex(), 1);
    QCOMPARE(bench.combo("adaptiveHopping")->currentIndex(), 0);
    QCOMPARE(bench.combo("enableRDM")->currentIndex(), 1);
    QCOMPARE(bench.combo("enable58")->currentIndex(), 1);

    // Masks: the strips select what the unit masks and mark it.
    auto *freq24 = bench.widget<QTableWidget>("tableFreq24");
    // The strip selects exactly the indices the unit masks.
    QCOMPARE(selectedColumns(freq24), maskedFrequencies(model.settings.mask24));
    // A masked cell also shows "*", and a free one shows no text.
    QCOMPARE(freq24->item(0, 2)->text(), QStringLiteral("*"));
    QCOMPARE(freq24->item(0, 1)->text(), QString());
    QCOMPARE(selectedColumns(bench.widget<QTableWidget>("tableFreq58")),
        maskedFrequencies(model.settings.mask58));
    QCOMPARE(selectedColumns(bench.widget<QTableWidget>("tableAdaptive24")),
        maskedFrequencies(model.adaptiveMask24));
    // Mode 6 is the 2.4 GHz repeater, so only the 2.4 GHz adaptive strip is filled and the 5.8 GHz
    // one stays empty.
    QVERIFY(selectedColumns(bench.widget<QTableWidget>("tableAdaptive58")).isEmpty());

    // Hop table, one byte a line in slot order.
    const QStringList hopLines = bench.textView("hopTable")->toPlainText().split(QLatin1Char('\n'));
    // 84 lines, one per table slot, each byte written as two hex digits.
    QCOMPARE(hopLines.size(), 84);
    QCOMPARE(hopLines.first(), QStringLiteral("07"));
    QCOMPARE(hopLines.at(1), QStringLiteral("24"));

    // What the load unlocks, and what stays locked.
    for (const char *name :
        { "storeAndDisconnect", "connect", "hopTable", "deviceLabel", "outputPower24", "mask24ch11",
            "applyFCC58", "radioMode", "direction", "adaptiveHopping", "enableRDM", "enable58",
            "deployDefaultFlexButton", "deployDefaultPin10", "saveDebugData", "uptime", "trxSerial",
            "addonVersion", "tableFreq24", "tableWifi58" })
        QVERIFY2(bench.widget<QWidget>(name)->isEnabled(), name);
    // Shown read-only: selectable and copyable, never edited.
    QVERIFY(bench.lineEdit("radioID")->isEnabled());
    // The radio ID is enabled so it can be selected and copied, but it is read-only.
    QVERIFY(bench.lineEdit("radioID")->isReadOnly());
    // The connect button now offers to disconnect; the & marks its keyboard mnemonic.
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("Dis&connect"));
    // Live data must be on at both ends, in the dongle state and in the simulated unit.
    QCOMPARE(bench.usbd->liveDataEnabled, 1);
    QVERIFY(bench.unit().isLiveDataOn());
}

// Rows pair a unit with the exact command list its load must send and the number of radio modes it
// must offer.
void TstWindowLoad::queriesFollowProtocolAndCapabilities_data()
{
    QTest::addColumn<SimUnitModel>("model");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<int>("radioModes");

    // Drops every optional capability except 2.4 GHz and the hop table, so only the mask query 14
    // and the hop table query 18 remain beyond the fixed 10, 9, 12 and 30.
    SimUnitModel only24 = SimUnitModel::full(2);
    only24.has58GHz = false;
    only24.hasDownstreamRdm = false;
    only24.hasAdaptiveMask = false;
    only24.hasRadioId = false;
    only24.hasDeviceLabel = false;
    only24.hasAddonBoard = false;
    only24.hasEnable58Setting = false;
    QTest::newRow("protocol 2, 2.4 GHz and hop table")
        << only24 << QList<int>({ 10, 9, 14, 12, 18, 30 }) << 4;

    // With no band left there are no radio modes (0), and with no hop table command 18 also goes,
    // leaving 10, 9, 12, 30.
    SimUnitModel bare = only24;
    bare.has24GHz = false;
    bare.hasHopTable = false;
    QTest::newRow("protocol 2, no capabilities") << bare << QList<int>({ 10, 9, 12, 30 }) << 0;

    // Protocol 1 sends every query of protocol 2 but never 30, since it has no live data.
    QTest::newRow("protocol 1, every capability")
        << SimUnitModel::full(1) << QList<int>({ 10, 9, 24, 14, 16, 22, 12, 20, 18 }) << 4;
    // A protocol-0 unit is loaded with the single command 4.
    QTest::newRow("protocol 0") << SimUnitModel::legacy() << QList<int>({ 4 }) << 0;
}

void TstWindowLoad::queriesFollowProtocolAndCapabilities()
{
    QFETCH(SimUnitModel, model);
    QFETCH(QList<int>, commands);
    QFETCH(int, radioModes);

    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(bench.unitCommands(), commands);
    QCOMPARE(bench.combo("radioMode")->count(), radioModes);
    // The mode combo is enabled only when it has entries.
    QCOMPARE(bench.combo("radioMode")->isEnabled(), radioModes > 0);
}

// Protocol 1 through the older V2 dongle, with pin 10 selection set so its override of the
// direction can be checked.
void TstWindowLoad::protocolOneUnit()
{
    SimUnitModel model = SimUnitModel::full(1);
    model.settings.pin10Select = 1;
    model.settings.direction = 1;
    model.settings.radioMode = 5;
    WindowBench bench(SimDongle::Generation::V2, model);
    QVERIFY(bench.connectAndLoad());

    QCOMPARE(comboItems(bench.combo("radioMode")),
        QStringList(
            { "K7 Compatibility Mode", "K8 Compatibility Mode", "K8X 2.4GHz", "K8X 5.8GHz" }));
    // Mode byte 5 lands on index 3, "K8X 5.8GHz", by the same byte-minus-2 rule as on protocol 2.
    QCOMPARE(bench.combo("radioMode")->currentIndex(), 3);
    // Slot 13 overrides slot 6 on protocol 1.
    QCOMPARE(bench.combo("direction")->currentText(), QStringLiteral("Set by Pin 10"));
    QCOMPARE(bench.statusLines().at(1), QStringLiteral("Ravix Connected, v1"));
    // No live-data request is sent, so the uptime stays disabled at "-".
    QVERIFY(!bench.unitCommands().contains(30));
    QVERIFY(!bench.unit().isLiveDataOn());
    QVERIFY(!bench.label("uptime")->isEnabled());
    QCOMPARE(bench.text("uptime"), QStringLiteral("-"));
}

// A legacy unit loads in one "Loading Device..." step instead of separate queries, and its status
// offers an update.
void TstWindowLoad::protocolZeroUnit()
{
    const SimUnitModel model = SimUnitModel::legacy();
    WindowBench bench(SimDongle::Generation::V2, model);
    QVERIFY(bench.connectAndLoad());

    QCOMPARE(bench.statusLines(),
        QStringList({ "Connecting...", "Ravix Connected, v0", "Loading Device...",
            "Getting Hop Table...", "Load Complete!" }));
    QCOMPARE(bench.text("statusRavix"), QStringLiteral("Ravix: K7/K8 [Update available]"));
    QCOMPARE(bench.text("trxModel"), QStringLiteral("K7/K8"));
    // The mask and power come from the frame held at attach: 2400 and 2483 MHz.
    QCOMPARE(selectedColumns(bench.widget<QTableWidget>("tableFreq24")), QList<int>({ 0, 83 }));
    QCOMPARE(comboItems(bench.combo("outputPower24")), powerLevels24(0));
    QCOMPARE(bench.combo("outputPower24")->currentIndex(), 2);
    // Everything for 2.4 GHz and the store stays usable on a legacy unit.
    for (const char *name :
        { "outputPower24", "clear24", "maskEven24", "maskOdd24", "applyEU24", "applyFCC24",
            "mask24ch1", "mask24ch6", "mask24ch11", "hopTable", "storeAndDisconnect" })
        QVERIFY2(bench.widget<QWidget>(name)->isEnabled(), name);
    // Features a protocol-0 unit lacks stay disabled, including all of 5.8 GHz.
    for (const char *name :
        { "deployDefaultFlexButton", "deployDefaultPin10", "saveDebugData", "uptime", "clear58" })
        QVERIFY2(!bench.widget<QWidget>(name)->isEnabled(), name);
    // The legacy hop table command answers with the unit's table.
    QCOMPARE(bench.textView("hopTable")->toPlainText().split(QLatin1Char('\n')).size(), 84);
}

// Only the repeater modes fill an adaptive strip, and each fills only its own band's strip.
void TstWindowLoad::adaptiveMaskFollowsRadioMode_data()
{
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<bool>("shown24");
    QTest::addColumn<bool>("shown58");
    // Byte 5 is a plain 5.8 GHz mode, not a repeater, so neither adaptive strip shows anything.
    QTest::newRow("K8X 5.8GHz: index 3, not shown") << 5 << false << false;
    QTest::newRow("2.4 GHz repeater: index 4") << 6 << true << false;
    QTest::newRow("5.8 GHz repeater: index 5") << 7 << false << true;
}

void TstWindowLoad::adaptiveMaskFollowsRadioMode()
{
    QFETCH(int, modeByte);
    QFETCH(bool, shown24);
    QFETCH(bool, shown58);

    SimUnitModel model = SimUnitModel::full(2);
    model.settings.radioMode = quint8(modeByte);
    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(!selectedColumns(bench.widget<QTableWidget>("tableAdaptive24")).isEmpty(), shown24);
    QCOMPARE(!selectedColumns(bench.widget<QTableWidget>("tableAdaptive58")).isEmpty(), shown58);
}

// Byte 9 would map to index 7, past the six entries, so the combo shows no item instead of a wrong
// one.
void TstWindowLoad::radioModeBeyondTheTableShowsNoItem()
{
    SimUnitModel model = SimUnitModel::full(2);
    model.settings.radioMode = 9;
    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(bench.combo("radioMode")->count(), 6);
    QCOMPARE(bench.combo("radioMode")->currentIndex(), -1);
}

// Versions below 2.1.702, compared by major, then minor, then build, add " Update available!" to
// the status text. So 2.0.999 and 1.9.900 get it, but 2.2.0 does not, even though its build is 0.
void TstWindowLoad::firmwareNotice_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("status");
    QTest::newRow("2.1.701") << 2 << 1 << 701 << "K8X Dual Band Update available!";
    QTest::newRow("2.1.702") << 2 << 1 << 702 << "K8X Dual Band";
    QTest::newRow("2.0.999") << 2 << 0 << 999 << "K8X Dual Band Update available!";
    QTest::newRow("1.9.900") << 1 << 9 << 900 << "K8X Dual Band Update available!";
    QTest::newRow("2.2.0") << 2 << 2 << 0 << "K8X Dual Band";
}

void TstWindowLoad::firmwareNotice()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QFETCH(QString, status);

    SimUnitModel model = SimUnitModel::full(2);
    model.firmwareMajor = major;
    model.firmwareMinor = minor;
    model.firmwareBuild = build;
    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(bench.text("statusRavix"), status);
    // The notice is added only to the status text; the model field keeps the bare name.
    QCOMPARE(bench.text("trxModel"), QStringLiteral("K8X Dual Band"));
}

// A V2 dongle at firmware 1.40.3 is too old for the hop table. The load skips that step entirely,
// sending no command 18 and writing no status line, and still completes.
void TstWindowLoad::oldDongleSkipsHopTable()
{
    WindowBench bench(SimDongle::Generation::V2, SimUnitModel::full(2));
    bench.dongle().setFirmwareVersion(1, 40, 3);
    QVERIFY(bench.connectAndLoad());

    QCOMPARE(bench.textView("hopTable")->toPlainText(),
        QStringLiteral("You need a newer dongle version."));
    QVERIFY(!bench.unit().receivedCommands().contains(18));
    QVERIFY(!bench.statusContains("Getting Hop Table..."));
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Load Complete!"));
}

void TstWindowLoad::uptimeText()
{
    // Drives updateLiveData by hand on a started window with no unit loaded, writing the frame
    // straight into the dongle's input buffer.
    WindowBench bench;
    bench.start();
    // A live-data frame (length 10, echo 30) of one day, one hour, one minute
    // and one second, big-endian in slots 6 to 9.
    bench.usbd->dmxInBuffer[2] = 10;
    bench.usbd->dmxInBuffer[5] = 30;
    // 86400 + 3600 + 60 + 1 = 90061 seconds; i = 0 shifts by 24 bits, so the most significant byte
    // goes to slot 6.
    const quint32 seconds = 86400 + 3600 + 60 + 1;
    for (int i = 0; i < 4; ++i)
        bench.usbd->dmxInBuffer[6 + i] = quint8(seconds >> (24 - 8 * i));
    bench.window->updateLiveData();
    // Days are not zero-padded, while hours, minutes and seconds each take two digits.
    QCOMPARE(bench.text("uptime"), QStringLiteral("1 days, 01:01:01"));

    // The reply to another command, or a frame too short for the uptime,
    // leaves the last good value.
    bench.usbd->dmxInBuffer[6] = 0x7F;
    bench.usbd->dmxInBuffer[5] = 10;
    bench.window->updateLiveData();
    QCOMPARE(bench.text("uptime"), QStringLiteral("1 days, 01:01:01"));
    bench.usbd->dmxInBuffer[5] = 30;
    // Length 8 is shorter than the frame needs to reach slot 9, so this frame is rejected as well.
    bench.usbd->dmxInBuffer[2] = 8;
    bench.window->updateLiveData();
    QCOMPARE(bench.text("uptime"), QStringLiteral("1 days, 01:01:01"));
}

// After the load the link hands every frame it reads to the window; a query
// made meanwhile (as the store's command 40) leaves its reply there, which
// must not show as an uptime.
void TstWindowLoad::uptimeIgnoresRepliesToOtherCommands()
{
    SimUnitModel model = SimUnitModel::full(2);
    // 147 seconds at power-on, so a few seconds later the text still starts "0 days, 00:0".
    model.uptimeAtPowerOnSeconds = 147;
    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());
    // The uptime shows only once a live-data frame has arrived, which can take some time after the
    // load.
    QVERIFY(bench.advanceUntil([&] { return bench.text("uptime") != "-"; }, 5000));
    QVERIFY2(bench.text("uptime").startsWith("0 days, 00:0"), qPrintable(bench.text("uptime")));

    // The unit now answers with its device info: slots 6 to 9 hold the serial number.
    QCOMPARE(bench.usbd->runDmxCommand(10), 10);
    const QString shown = bench.text("uptime");
    bench.advance(3000); // ten supervision passes, each reading the reply frame
    QCOMPARE(bench.text("uptime"), shown);

    // Live data again: the uptime goes on.
    bench.usbd->runDmxCommand(30);
    // After command 30 the reply frames are live data again, so the text must change.
    QVERIFY(bench.advanceUntil([&] { return bench.text("uptime") != shown; }, 5000));
    QVERIFY2(bench.text("uptime").startsWith("0 days, 00:0"), qPrintable(bench.text("uptime")));
}

// The hop table is read while another tab is shown; opening its tab shows
// the first entries, not the end of the list.
void TstWindowLoad::hopTableShowsItsFirstEntriesWhenItsTabOpens()
{
    // The window is shown at its designed 984x710 so that the view has a real height and a scroll
    // range.
    WindowBench bench;
    bench.start();
    bench.window->resize(984, 710);
    bench.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.window.get()));
    auto *tabs = bench.widget<QTabWidget>("tabWidget");
    QPlainTextEdit *view = bench.textView("hopTable");
    QVERIFY(!view->isVisible());
    QVERIFY(bench.connectAndLoad());

    // The tab that holds the hop table.
    QWidget *page = view;
    // Walks up the parents until one is a page of the tab widget; indexOf gives -1 for any widget
    // that is not a page.
    while (page && tabs->indexOf(page) < 0)
        page = page->parentWidget();
    QVERIFY(page);
    tabs->setCurrentWidget(page);
    QCoreApplication::processEvents();
    QVERIFY(view->isVisible());
    // Without a scroll range, the value-0 check that follows would prove nothing.
    QVERIFY(view->verticalScrollBar()->maximum() > 0); // more lines than the view shows
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    // The text at the view's top left belongs to the first line.
    QCOMPARE(view->cursorForPosition(QPoint(4, 4)).block().blockNumber(), 0);
}

// A click on the channel map masks or frees a channel; the clicked cell keeps
// no selection colour over the red or green of its frequency.
void TstWindowLoad::channelMapClickLeavesNoSelectionColour()
{
    WindowBench bench;
    bench.start();
    bench.window->resize(984, 710);
    bench.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.window.get()));
    QVERIFY(bench.connectAndLoad());
    auto *tabs = bench.widget<QTabWidget>("tabWidget");
    auto *channelMap = bench.widget<QTableWidget>("tableWifi24");
    QWidget *page = channelMap;
    while (page && tabs->indexOf(page) < 0)
        page = page->parentWidget();
    QVERIFY(page);
    tabs->setCurrentWidget(page);
    // Clearing first leaves every frequency free, so the click masks the channel rather than
    // freeing it.
    bench.button("clear24")->click();

    // Map columns follow the strip's frequency indices, so column 10 is 2410 MHz in both.
    QTableWidgetItem *cell = channelMap->item(0, 10); // channel 1, 2410 MHz
    QVERIFY(cell);
    channelMap->scrollToItem(cell);
    QTest::mouseClick(channelMap->viewport(), Qt::LeftButton, Qt::NoModifier,
        channelMap->visualItemRect(cell).center());

    // The click masks the whole channel, 22 frequencies of the strip.
    QCOMPARE(selectedColumns(bench.widget<QTableWidget>("tableFreq24")).size(), 22);
    // Red at (170, 0, 0) marks a masked frequency.
    QCOMPARE(cell->background().color(), QColor(170, 0, 0));
    QVERIFY(!cell->isSelected());
    QVERIFY(channelMap->selectedItems().isEmpty());
}

void TstWindowLoad::uptimeArrivesAsLiveData()
{
    SimUnitModel model = SimUnitModel::full(2);
    // 90060 seconds at power-on; the prefix check allows up to a minute of drift during the load
    // and the wait.
    model.uptimeAtPowerOnSeconds = 86400 + 3600 + 60;
    WindowBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.connectAndLoad());
    QVERIFY(bench.advanceUntil([&] { return bench.text("uptime") != "-"; }, 5000));
    // The load and the wait took a few seconds of the unit's time.
    QVERIFY2(bench.text("uptime").startsWith("1 days, 01:01:"), qPrintable(bench.text("uptime")));
}

// Each row names a quick button, the strip it must fill and a sample of the indices it must mask.
// It also gives the expected 2.4 GHz power index afterwards: the EU and FCC 2.4 GHz presets set it
// to 2 and 0, and every other button leaves it at 1.
void TstWindowLoad::maskControlsReachTheirTables_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("strip");
    QTest::addColumn<QList<int>>("masked"); // a sample of what the button masks
    QTest::addColumn<int>("power24");
    QTest::newRow("Mask All Even 2.4") << "maskEven24"
                                       << "tableFreq24" << QList<int>({ 0, 82 }) << 1;
    QTest::newRow("Mask All Odd 2.4") << "maskOdd24"
                                      << "tableFreq24" << QList<int>({ 1, 83 }) << 1;
    QTest::newRow("EU 2.4") << "applyEU24"
                            << "tableFreq24" << QList<int>({ 0, 1, 80, 83 }) << 2;
    QTest::newRow("FCC 2.4") << "applyFCC24"
                             << "tableFreq24" << QList<int>({ 0, 1, 80, 83 }) << 0;
    QTest::newRow("channel 1") << "mask24ch1"
                               << "tableFreq24" << QList<int>({ 0, 22 }) << 1;
    QTest::newRow("channel 6") << "mask24ch6"
                               << "tableFreq24" << QList<int>({ 26, 47 }) << 1;
    QTest::newRow("channel 11") << "mask24ch11"
                                << "tableFreq24" << QList<int>({ 51, 72 }) << 1;
    QTest::newRow("Mask All Even 5.8") << "maskEven58"
                                       << "tableFreq58" << QList<int>({ 0, 82 }) << 1;
    QTest::newRow("Mask All Odd 5.8") << "maskOdd58"
                                      << "tableFreq58" << QList<int>({ 1, 83 }) << 1;
    QTest::newRow("EU 5.8") << "applyEU58"
                            << "tableFreq58" << QList<int>({ 0, 1, 80, 83 }) << 1;
    QTest::newRow("FCC 5.8") << "applyFCC58"
                             << "tableFreq58" << QList<int>({ 0, 1, 80, 83 }) << 1;
}

void TstWindowLoad::maskControlsReachTheirTables()
{
    QFETCH(QString, button);
    QFETCH(QString, strip);
    QFETCH(QList<int>, masked);
    QFETCH(int, power24);

    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    // The strip's last two characters, "24" or "58", pick the matching clear button and, later,
    // the set-mask command.
    const QString band = strip.right(2);
    auto *table = bench.widget<QTableWidget>(strip);
    // Clearing first means that every selected column after the click comes from the button under
    // test.
    bench.button(QStringLiteral("clear") + band)->click();
    QVERIFY(selectedColumns(table).isEmpty());

    bench.button(button)->click();
    const QList<int> selected = selectedColumns(table);
    for (int index : masked)
        QVERIFY2(selected.contains(index), qPrintable(QString::number(index)));
    QCOMPARE(bench.combo("outputPower24")->currentIndex(), power24);

    // The edit is written by the next store, as command 15 or 17.
    bench.unit().clearReceived();
    bench.button("storeAndDisconnect")->click();
    QVERIFY(bench.unit().receivedCommands().contains(band == "24" ? 15 : 17));
}

// The row is the channel's row in the map, and [first, end) its span of frequency indices; 2.4 GHz
// channel 1 covers 1 to 22.
void TstWindowLoad::tableEditsReachTheUnit_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("first"); // the channel's frequency indices [first, end)
    QTest::addColumn<int>("end");
    QTest::newRow("2.4 GHz channel 1") << "24" << 0 << 1 << 23;
    QTest::newRow("5.8 GHz channel 153") << "58" << 1 << 13 << 33;
}

void TstWindowLoad::tableEditsReachTheUnit()
{
    QFETCH(QString, band);
    QFETCH(int, row);
    QFETCH(int, first);
    QFETCH(int, end);

    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.button("clear" + band)->click();
    auto *channelMap = bench.widget<QTableWidget>("tableWifi" + band);
    auto *strip = bench.widget<QTableWidget>("tableFreq" + band);

    // A click on a free cell of the channel map masks the whole channel ...
    emit channelMap->clicked(channelMap->model()->index(row, first + 2));
    QList<int> expected;
    for (int i = first; i < end; ++i)
        expected.append(i);
    QCOMPARE(selectedColumns(strip), expected);
    // ... and a cell the user selects in the strip is masked too.
    strip->item(0, 70)->setSelected(true);
    // 70 lies past either channel's end, so appending keeps the expected list in ascending order.
    expected.append(70);

    bench.button("storeAndDisconnect")->click();
    // The settings the unit holds after the store are decoded back into indices and compared.
    const SimUnitSettings stored = bench.unit().storedSettings();
    QCOMPARE(maskedFrequencies(band == "24" ? stored.mask24 : stored.mask58), expected);
}

// The controls the load fills queue deploy items as any change does; none of
// them is the user's, so a store right after a load writes nothing.
void TstWindowLoad::loadLeavesNothingToDeploy()
{
    // The default bench unit is loaded and then stored at once, with no user change in between.
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.unit().clearReceived();
    bench.button("storeAndDisconnect")->click();
    // Only command 40, the store itself, goes out; no set-mask or settings command follows.
    QCOMPARE(bench.unitCommands(), QList<int>({ 40 }));
}

// QTEST_MAIN supplies main, and the .moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TstWindowLoad)
#include "tst_window_load.moc"

/*
 * Tests FrequencyMaskTable for both bands through BandFixture. The fixture builds an 84-column
 * frequency strip, a channel map with one row per channel (13 for 2.4 GHz, 4 for 5.8 GHz), a
 * second read-only strip and a power combo box, and wires strip selection and channel clicks to
 * the mask the way the window does. Masks are loaded as 11 packed bytes, where index i is bit i %
 * 8 of byte i / 8, least significant bit first. For example, 0x05 in byte 0 gives indices 0 and 2,
 * and 0x08 in byte 10 gives index 83. That makes 88 indices, of which only 0 to 83 have cells.
 * Each test calls loadAndShow before editing and then compares masked(), the strip selection, the
 * cell colours and the number of maskChanged signals.
 */
#include "ui/frequencymasktable.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <initializer_list>

Q_DECLARE_METATYPE(MaskEntries)

namespace {

// Channel-map cell colours: red for a masked index, green for a free index, and grey for a table
// that has not been loaded or has been rebuilt.
const QColor kRed(170, 0, 0);
const QColor kGreen(0, 170, 0);
const QColor kGrey(221, 221, 221);

// Each int becomes one byte, so 0xE1 is stored as the char with that bit pattern.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Starts from all-zero entries and sets each listed index to 1.
MaskEntries entries(std::initializer_list<int> maskedIndices)
{
    MaskEntries masked {};
    for (int index : maskedIndices)
        masked[index] = 1;
    return masked;
}

// Sets first to last inclusive on top of masked. For example, range(0, 22, entries({ 60 })) sets 0
// to 22 and 60.
MaskEntries range(int first, int last, MaskEntries masked = {})
{
    for (int i = first; i <= last; ++i)
        masked[i] = 1;
    return masked;
}

// The tables of one band laid out as the window's form has them, wired to the
// mask object the way the window's slots forward to it.
struct BandFixture
{
    QTableWidget strip { 1, 84 };
    QTableWidget channels;
    QTableWidget adaptiveStrip { 1, 84 };
    QComboBox power;
    FrequencyMaskTable mask;
    FrequencyMaskTable adaptive;
    // Counts only the signals of mask; adaptive is not watched.
    QSignalSpy changes { &mask, &FrequencyMaskTable::maskChanged };

    explicit BandFixture(int band)
    {
        // 2.4 GHz gets 13 channel rows and 5.8 GHz gets 4. Every row has all 84 columns, but only
        // the cells inside a channel get an item.
        channels.setRowCount(band == FrequencyMaskTable::Band24GHz ? 13 : 4);
        channels.setColumnCount(84);
        for (QTableWidget *table : { &strip, &channels, &adaptiveStrip }) {
            table->horizontalHeader()->setMinimumSectionSize(8);
            table->horizontalHeader()->setDefaultSectionSize(8);
            table->verticalHeader()->setDefaultSectionSize(18);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        }
        // MultiSelection lets each click toggle one strip cell. adaptiveStrip refuses user
        // selection, yet the code can still select its cells.
        strip.setSelectionMode(QAbstractItemView::MultiSelection);
        channels.setSelectionMode(QAbstractItemView::SingleSelection);
        adaptiveStrip.setSelectionMode(QAbstractItemView::NoSelection);
        power.addItems({ "P0", "P1", "P2", "P3" });
        power.setCurrentIndex(3);

        // Connected before init, as the window's form does. The mask then sees every strip
        // selection change, including its own.
        QObject::connect(&strip, &QTableWidget::itemSelectionChanged, &mask,
            &FrequencyMaskTable::frequencySelectionChanged);
        QObject::connect(
            &channels, &QTableWidget::clicked, &mask, &FrequencyMaskTable::channelMapClicked);
        mask.setPowerControl(&power);
        mask.init(&strip, &channels, band);
        // adaptive has no channel map, only its strip.
        adaptive.init(&adaptiveStrip, nullptr, band);
    }

    // Shows the strip so real mouse clicks reach its cells.
    void showStrip()
    {
        // Gives the strip room for all 84 eight-pixel columns, so each cell has a visible rect to
        // click.
        strip.resize(84 * 8 + 60, 60);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
    }
    void clickStrip(int column)
    {
        const QRect cell = strip.visualItemRect(strip.item(0, column));
        QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    void clickChannel(int row, int column)
    {
        // Calls the slot directly with a model index. The index may point at a cell with no item.
        mask.channelMapClicked(channels.model()->index(row, column));
    }
    // Reads the 84 strip cells. Entries 84 to 87 stay 0.
    MaskEntries selection() const
    {
        MaskEntries selected {};
        for (int i = 0; i < 84; ++i)
            selected[i] = strip.item(0, i)->isSelected() ? 1 : 0;
        return selected;
    }
    QColor channelColour(int row, int column) const
    {
        // Requires an item at that cell, so only cells inside a channel can be read.
        return channels.item(row, column)->background().color();
    }
};

// Clears indices 84 to 87, which have no strip cell, so the result can be compared with
// selection().
MaskEntries shown(const MaskEntries &masked)
{
    MaskEntries result = masked;
    for (int i = 84; i < 88; ++i)
        result[i] = 0;
    return result;
}

} // namespace

class TestFrequencyMaskTable : public QObject
{
    Q_OBJECT

private slots:
    void builtTables_data();
    void builtTables();
    void channelRowZero_data();
    void channelRowZero();
    void redClickFreesGreenClickMasks();
    void clickOutsideChannelsIsIgnored();
    void quickMaskPacking_data();
    void quickMaskPacking();
    void wifiChannelButtons_data();
    void wifiChannelButtons();
    void regulatoryPower_data();
    void regulatoryPower();
    void regulatoryOnFiveEightKeepsPower();
    void noEditWhileSelectionInactive();
    void userStripClicksEditTheMask();
    void asterisksMarkTheLoadedMask();
    void rebuildDeselectsAsUserEdit();
    void adaptiveStripShowsMaskReadOnly();
    void snapshotCopiesState();
};

// Band 0 is 2.4 GHz and band 1 is 5.8 GHz. Strip column j is the first tip plus j MHz, so 84
// columns span 2400 to 2483 or 5742 to 5825. Channel 1 thus covers columns 1 to 22 (2401 to 2422
// MHz) and channel 161 covers 53 to 72 (5795 to 5814 MHz).
void TestFrequencyMaskTable::builtTables_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<QString>("firstTip");
    QTest::addColumn<QString>("lastTip");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("channelTip");
    QTest::addColumn<int>("firstCell");
    QTest::addColumn<int>("lastCell");
    QTest::newRow("2.4 GHz channel 1") << 0 << "2400"
                                       << "2483" << 0 << "Channel 1" << 1 << 22;
    QTest::newRow("2.4 GHz channel 13") << 0 << "2400"
                                        << "2483" << 12 << "Channel 13" << 61 << 82;
    QTest::newRow("5.8 GHz channel 149") << 1 << "5742"
                                         << "5825" << 0 << "Channel 149" << 0 << 12;
    QTest::newRow("5.8 GHz channel 161") << 1 << "5742"
                                         << "5825" << 3 << "Channel 161" << 53 << 72;
}

// Before any load, only a row's channel columns have items, and those are grey. Both tables are
// disabled, and building them emits no maskChanged.
void TestFrequencyMaskTable::builtTables()
{
    QFETCH(int, band);
    QFETCH(int, row);
    QFETCH(int, firstCell);
    QFETCH(int, lastCell);
    BandFixture f(band);

    QTEST(f.strip.item(0, 0)->toolTip(), "firstTip");
    QTEST(f.strip.item(0, 83)->toolTip(), "lastTip");
    QVERIFY(f.strip.item(0, 0)->text().isEmpty());
    for (int j = 0; j < 84; ++j) {
        const QTableWidgetItem *cell = f.channels.item(row, j);
        const bool inChannel = j >= firstCell && j <= lastCell;
        QCOMPARE(cell != nullptr, inChannel);
        if (inChannel) {
            QTEST(cell->toolTip(), "channelTip");
            QCOMPARE(cell->background().color(), kGrey);
        }
    }
    QVERIFY(!f.strip.isEnabled());
    QVERIFY(!f.channels.isEnabled());
    QCOMPARE(f.changes.count(), 0);
}

void TestFrequencyMaskTable::channelRowZero_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("column");
    QTest::addColumn<MaskEntries>("masked");
    // Index 0 of 2.4 GHz lies outside channel 1 and keeps its own state.
    QTest::newRow("2.4 GHz channel 1") << 0 << 10 << range(1, 22);
    // Channel 149 starts at column 0, so index 0 is masked with the rest of the channel.
    QTest::newRow("5.8 GHz channel 149") << 1 << 0 << range(0, 12);
}

// After an all-free load, one click on a green cell masks the whole channel. The strip selection
// follows and exactly one change is signalled.
void TestFrequencyMaskTable::channelRowZero()
{
    QFETCH(int, band);
    QFETCH(int, column);
    QFETCH(MaskEntries, masked);
    BandFixture f(band);
    // Eleven zero bytes: every index is free.
    f.mask.loadAndShow(QByteArray(11, '\0'));
    QCOMPARE(f.channelColour(0, column), kGreen);

    f.clickChannel(0, column);
    QCOMPARE(f.mask.masked(), masked);
    QCOMPARE(f.selection(), masked);
    QCOMPARE(f.channelColour(0, column), kRed);
    QCOMPARE(f.changes.count(), 1);
}

// Clicking one red cell frees every index of that channel. Clicking one green cell masks all of
// them. Index 0 lies outside channel 1 and keeps its state. Reloading emits nothing, so the count
// of 2 is one per click.
void TestFrequencyMaskTable::redClickFreesGreenClickMasks()
{
    BandFixture f(FrequencyMaskTable::Band24GHz);
    // Channel 1 (indices 1 to 22) partly masked; index 0 masked outside it.
    f.mask.loadAndShow(bytes({ 0xE1, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0 })); // 0, 5 to 10
    QCOMPARE(f.channelColour(0, 7), kRed);
    QCOMPARE(f.channelColour(0, 15), kGreen);

    f.clickChannel(0, 7); // red: the whole channel becomes free
    QCOMPARE(f.mask.masked(), entries({ 0 }));
    // Channel 2 shares column 7, so freeing it in channel 1 repaints channel 2's cell as well.
    QCOMPARE(f.channelColour(1, 7), kGreen); // overlapping channel 2 repainted

    f.mask.loadAndShow(bytes({ 0xE1, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    f.clickChannel(0, 15); // green: the whole channel becomes masked
    QCOMPARE(f.mask.masked(), range(0, 22));
    QCOMPARE(f.changes.count(), 2);
}

// Byte 10 = 0x08 masks index 83, which no click here may change.
void TestFrequencyMaskTable::clickOutsideChannelsIsIgnored()
{
    BandFixture f(FrequencyMaskTable::Band58GHz);
    f.mask.loadAndShow(bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08 }));
    f.clickChannel(0, 13); // row 0 of 5.8 GHz ends at index 12
    f.clickChannel(3, 83); // no channel reaches 5825 MHz
    QCOMPARE(f.mask.masked(), entries({ 83 }));
    QCOMPARE(f.changes.count(), 0);
}

// Masking even indices sets bits 0, 2, 4 and 6 of every byte, which is 0x55. Odd indices give 0xAA
// and both give 0xFF. Byte 10 is included, so bits 84 to 87 change too.
void TestFrequencyMaskTable::quickMaskPacking_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QByteArray>("packed");
    QTest::newRow("even") << QStringList { "even" } << QByteArray(11, char(0x55));
    QTest::newRow("odd") << QStringList { "odd" } << QByteArray(11, char(0xAA));
    QTest::newRow("odd then even") << QStringList { "odd", "even" } << QByteArray(11, char(0xFF));
    QTest::newRow("even then clear") << QStringList { "even", "clear" } << QByteArray(11, '\0');
}

void TestFrequencyMaskTable::quickMaskPacking()
{
    QFETCH(QStringList, buttons);
    BandFixture f(FrequencyMaskTable::Band58GHz);
    f.mask.loadAndShow(QByteArray(11, '\0'));
    for (const QString &button : buttons) {
        if (button == "even")
            f.mask.maskEven();
        else if (button == "odd")
            f.mask.maskOdd();
        else
            f.mask.clearAll();
    }
    // The packed bytes are read only after packMask has run.
    f.mask.packMask();
    QTEST(f.mask.maskBytes(), "packed");
    QCOMPARE(f.selection(), shown(f.mask.masked()));
    // Each button press emits exactly one maskChanged.
    QCOMPARE(f.changes.count(), buttons.size());
}

// Channel 1 masks 0 to 22, channel 6 masks 26 to 47 and channel 11 masks 51 to 72. Index 60,
// masked beforehand, stays masked whether or not it falls inside the new range.
void TestFrequencyMaskTable::wifiChannelButtons_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<MaskEntries>("masked");
    QTest::newRow("1 includes 2400 MHz") << 1 << range(0, 22, entries({ 60 }));
    QTest::newRow("6") << 6 << range(26, 47, entries({ 60 }));
    QTest::newRow("11 keeps what was masked") << 11 << range(51, 72, entries({ 60 }));
}

void TestFrequencyMaskTable::wifiChannelButtons()
{
    QFETCH(int, channel);
    BandFixture f(FrequencyMaskTable::Band24GHz);
    // Byte 7, bit 4, is index 7 × 8 + 4 = 60.
    f.mask.loadAndShow(bytes({ 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0 })); // index 60
    f.mask.maskWifiChannel(channel);
    QTEST(f.mask.masked(), "masked");
    QCOMPARE(f.changes.count(), 1);
}

// Each row gives the power index the combo box must show after the region's rule is applied with
// that protocol on 2.4 GHz.
void TestFrequencyMaskTable::regulatoryPower_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("power");
    QTest::newRow("EU, protocol 0") << "EU" << 0 << 1;
    QTest::newRow("EU, protocol 2") << "EU" << 2 << 2;
    QTest::newRow("FCC, protocol 0") << "FCC" << 0 << 1;
    QTest::newRow("FCC, protocol 1") << "FCC" << 1 << 0;
}

void TestFrequencyMaskTable::regulatoryPower()
{
    QFETCH(QString, region);
    QFETCH(int, protocol);
    BandFixture f(FrequencyMaskTable::Band24GHz);
    // Byte 5, bit 0, is index 40. Both rules add 0, 1 and 80 to 83 while keeping it.
    f.mask.loadAndShow(bytes({ 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0 })); // index 40
    if (region == "EU")
        f.mask.applyEU(protocol);
    else
        f.mask.applyFCC(protocol);
    QTEST(f.power.currentIndex(), "power");
    QCOMPARE(f.mask.masked(), entries({ 0, 1, 40, 80, 81, 82, 83 }));
    QCOMPARE(f.selection(), entries({ 0, 1, 40, 80, 81, 82, 83 }));
}

// On 5.8 GHz the rules mask the edge indices but leave the power at index 3, where the fixture set
// it.
void TestFrequencyMaskTable::regulatoryOnFiveEightKeepsPower()
{
    BandFixture f(FrequencyMaskTable::Band58GHz);
    f.mask.loadAndShow(QByteArray(11, '\0'));
    f.mask.applyEU(2);
    f.mask.applyFCC(0);
    QCOMPARE(f.power.currentIndex(), 3);
    QCOMPARE(f.mask.masked(), entries({ 0, 1, 80, 81, 82, 83 }));
}

// Before the first load, selectionActive is 0 and selection changes leave the mask alone.
// loadAndShow sets the selection from the bytes without signalling, and then sets selectionActive
// to 1.
void TestFrequencyMaskTable::noEditWhileSelectionInactive()
{
    BandFixture f(FrequencyMaskTable::Band24GHz);
    // Before the first load the program's own selection changes are no edits.
    QCOMPARE(f.mask.selectionActive(), 0);
    f.strip.item(0, 5)->setSelected(true);
    QCOMPARE(f.mask.masked(), MaskEntries {});
    QCOMPARE(f.changes.count(), 0);

    // Nor are those made while showing a loaded mask.
    f.mask.loadAndShow(bytes({ 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08 }));
    QCOMPARE(f.changes.count(), 0);
    QCOMPARE(f.mask.selectionActive(), 1);
    QCOMPARE(f.mask.masked(), entries({ 0, 83 }));
}

// Uses real mouse clicks on the shown strip. Byte 10 = 0xF0 masks indices 84 to 87. After the two
// clicks, only index 3 is set in byte 0, which packs to 0x08.
void TestFrequencyMaskTable::userStripClicksEditTheMask()
{
    BandFixture f(FrequencyMaskTable::Band24GHz);
    f.showStrip();
    // Bits 84 to 87 have no cell and must survive edits on the strip.
    f.mask.loadAndShow(bytes({ 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0 }));
    f.clickStrip(3); // free cell: masks it
    f.clickStrip(0); // masked cell: frees it
    QCOMPARE(f.mask.masked(), entries({ 3, 84, 85, 86, 87 }));
    QCOMPARE(f.channelColour(0, 3), kRed);
    QCOMPARE(f.changes.count(), 2);
    f.mask.packMask();
    QCOMPARE(f.mask.maskBytes(), bytes({ 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0 }));
}

// A "*" marks each index that was masked at load, and loading enables both tables.
void TestFrequencyMaskTable::asterisksMarkTheLoadedMask()
{
    BandFixture f(FrequencyMaskTable::Band24GHz);
    f.mask.loadAndShow(bytes({ 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })); // 0 and 2
    QCOMPARE(f.strip.item(0, 0)->text(), QString("*"));
    QCOMPARE(f.strip.item(0, 1)->text(), QString());
    QCOMPARE(f.strip.item(0, 2)->text(), QString("*"));
    QVERIFY(f.strip.isEnabled());
    QVERIFY(f.channels.isEnabled());

    // Later edits leave the marks of what the unit held.
    f.mask.clearAll();
    // After the edits, index 1 is masked but has no "*", and index 0 keeps its "*" although it is
    // now free.
    f.mask.maskOdd();
    QCOMPARE(f.strip.item(0, 0)->text(), QString("*"));
    QCOMPARE(f.strip.item(0, 1)->text(), QString());
}

// Byte 0 = 0x05 and byte 10 = 0x80 mask indices 0, 2 and 87. rebuild deselects the two strip cells
// while selection is still live, so each deselection counts as a user edit. Index 87 has no cell
// and stays masked. The tables go back to grey, unmarked and disabled.
void TestFrequencyMaskTable::rebuildDeselectsAsUserEdit()
{
    BandFixture f(FrequencyMaskTable::Band24GHz);
    f.mask.loadAndShow(bytes({ 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80 })); // 0, 2 and 87
    f.mask.rebuild();
    // The deselection of the loaded cells reaches the mask as the user's edit;
    // the bit without a cell stays.
    QCOMPARE(f.mask.masked(), entries({ 87 }));
    QCOMPARE(f.changes.count(), 2); // one per deselected cell
    QCOMPARE(f.strip.item(0, 0)->text(), QString());
    QCOMPARE(f.channels.item(0, 1)->background().color(), kGrey);
    QVERIFY(!f.strip.isEnabled());
}

// Byte 1 = 0x80 is index 15. The read-only strip still shows it selected, marked with "*", and
// enabled.
void TestFrequencyMaskTable::adaptiveStripShowsMaskReadOnly()
{
    BandFixture f(FrequencyMaskTable::Band58GHz);
    f.adaptive.loadAndShow(bytes({ 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0 })); // index 15
    QVERIFY(f.adaptiveStrip.item(0, 15)->isSelected());
    QCOMPARE(f.adaptiveStrip.item(0, 15)->text(), QString("*"));
    QCOMPARE(f.adaptiveStrip.selectedItems().size(), 1);
    QVERIFY(f.adaptiveStrip.isEnabled());
}

// The copy keeps the mask, the strip pointer, the base frequency and the active flag as they were
// at copy time. Later edits to f.mask do not reach it.
void TestFrequencyMaskTable::snapshotCopiesState()
{
    BandFixture f(FrequencyMaskTable::Band58GHz);
    f.mask.loadAndShow(bytes({ 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    FrequencyMaskTable saved;
    saved.copyStateFrom(f.mask);
    f.mask.maskOdd();
    QCOMPARE(saved.masked(), entries({ 0, 1 }));
    QCOMPARE(saved.frequencyTable(), &f.strip);
    QCOMPARE(saved.baseFrequency(), 5742);
    QCOMPARE(saved.selectionActive(), 1);
}

// Needs a full QApplication because the fixture builds and shows widgets.
QTEST_MAIN(TestFrequencyMaskTable)
#include "tst_frequencymasktable.moc"

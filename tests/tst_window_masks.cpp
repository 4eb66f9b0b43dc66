// The mask editor from the keyboard: arrow keys move within a strip or a
// channel map, Space and Enter toggle the current cell exactly as a click on
// it does, and every cell tells a screen reader what it is.
#include "support/windowbench.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

// What one edit left behind: the mask packets the store wrote and the cell's
// name for a screen reader.
struct EditResult
{
    QList<QByteArray> maskPackets;
    QString cellName;
    QModelIndex current;
};

// The set-mask packets (commands 15 and 17) among those the unit received.
QList<QByteArray> maskPacketsOf(const SimUnit &unit)
{
    QList<QByteArray> packets;
    for (const QByteArray &packet : unit.receivedPackets()) {
        const int command = quint8(packet.at(5));
        if (command == SimUnit::CmdSetMask24 || command == SimUnit::CmdSetMask58)
            packets.append(packet);
    }
    return packets;
}

// Loads the unit, edits table at (row, column) by the mouse or by moving
// there with the arrow keys and pressing key, then stores.
EditResult editAndStore(
    const QString &tableName, const QString &tab, int row, int column, Qt::Key key, bool byKeyboard)
{
    EditResult result;
    WindowBench bench;
    bench.start();
    bench.window->show();
    if (!QTest::qWaitForWindowExposed(bench.window.get()) || !bench.connectAndLoad())
        return result;
    bench.widget<QTabWidget>(QStringLiteral("tabWidget"))
        ->setCurrentWidget(bench.widget<QWidget>(tab));
    QCoreApplication::processEvents();
    auto *table = bench.widget<QTableWidget>(tableName);
    bench.unit().clearReceived();

    if (byKeyboard) {
        // Where Tab brings the focus: the first cell current, nothing toggled.
        table->setFocus(Qt::TabFocusReason);
        table->selectionModel()->setCurrentIndex(
            table->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(table, Qt::Key_Down);
        for (int i = 0; i < column; ++i)
            QTest::keyClick(table, Qt::Key_Right);
        result.current = table->currentIndex();
        QTest::keyClick(table, key);
    } else {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        result.current = table->model()->index(row, column);
    }
    if (QTableWidgetItem *item = table->item(row, column))
        result.cellName = item->data(Qt::AccessibleTextRole).toString();

    bench.button(QStringLiteral("storeAndDisconnect"))->click();
    bench.advanceUntil([&] { return bench.statusContains(QStringLiteral("Disconnecting...")); });
    result.maskPackets = maskPacketsOf(bench.unit());
    return result;
}

} // namespace

class TestWindowMasks : public QObject
{
    Q_OBJECT

private slots:
    void keyboardEditsAsTheMouseDoes_data();
    void keyboardEditsAsTheMouseDoes();
    void cellsAreNamedWithTheirState();
};

void TestWindowMasks::keyboardEditsAsTheMouseDoes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("edits");

    // The unit's 2.4 GHz mask holds 0, 1, 82 and 83 when loaded.
    QTest::newRow("2.4GHz map, channel 6, Space")
        << "tableWifi24"
        << "tab24" << 5 << 30 << int(Qt::Key_Space) << "WiFi channel 6, 2430 MHz, masked" << true;
    QTest::newRow("2.4GHz map, red cell of channel 1, Enter")
        << "tableWifi24"
        << "tab24" << 0 << 1 << int(Qt::Key_Return) << "WiFi channel 1, 2401 MHz, free" << true;
    QTest::newRow("5.8GHz map, channel 149, Enter")
        << "tableWifi58"
        << "tab58" << 0 << 5 << int(Qt::Key_Enter) << "WiFi channel 149, 5747 MHz, masked" << true;
    QTest::newRow("2.4GHz strip, Space masks")
        << "tableFreq24"
        << "tab24" << 0 << 12 << int(Qt::Key_Space) << "2412 MHz, masked" << true;
    QTest::newRow("2.4GHz strip, Enter frees")
        << "tableFreq24"
        << "tab24" << 0 << 83 << int(Qt::Key_Return) << "2483 MHz, free" << true;
    QTest::newRow("5.8GHz strip, Space")
        << "tableFreq58"
        << "tab58" << 0 << 40 << int(Qt::Key_Space) << "5782 MHz, masked" << true;
    QTest::newRow("map outside every channel")
        << "tableWifi58"
        << "tab58" << 3 << 80 << int(Qt::Key_Space) << QString() << false;
}

void TestWindowMasks::keyboardEditsAsTheMouseDoes()
{
    QFETCH(QString, table);
    QFETCH(QString, tab);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(QString, name);
    QFETCH(bool, edits);

    const EditResult typed = editAndStore(table, tab, row, column, Qt::Key(key), true);
    // The arrow keys reached the cell, one step at a time.
    QCOMPARE(typed.current.row(), row);
    QCOMPARE(typed.current.column(), column);
    QCOMPARE(typed.cellName, name);

    const EditResult clicked = editAndStore(table, tab, row, column, Qt::Key(key), false);
    QCOMPARE(clicked.cellName, name);
    // The store writes the same bytes whichever way the cell was toggled.
    QCOMPARE(typed.maskPackets.size(), edits ? 1 : 0);
    QCOMPARE(typed.maskPackets, clicked.maskPackets);
}

void TestWindowMasks::cellsAreNamedWithTheirState()
{
    WindowBench bench;
    auto name = [&](const char *table, int row, int column) {
        QTableWidgetItem *cell = bench.widget<QTableWidget>(table)->item(row, column);
        return cell ? cell->data(Qt::AccessibleTextRole).toString() : QString();
    };
    bench.start();
    // Before a unit is loaded the mask is not known: frequency and channel only.
    QCOMPARE(name("tableWifi24", 5, 26), QStringLiteral("WiFi channel 6, 2426 MHz"));
    QCOMPARE(name("tableWifi58", 3, 72), QStringLiteral("WiFi channel 161, 5814 MHz"));
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(name("tableFreq24", 0, 0), QStringLiteral("2400 MHz, masked"));
    QCOMPARE(name("tableFreq24", 0, 2), QStringLiteral("2402 MHz, free"));
    QCOMPARE(name("tableFreq58", 0, 0), QStringLiteral("5742 MHz, free"));
    QCOMPARE(name("tableWifi24", 12, 82), QStringLiteral("WiFi channel 13, 2482 MHz, masked"));
    // A quick button changes the names with the mask.
    bench.button("maskEven58")->click();
    QCOMPARE(name("tableFreq58", 0, 0), QStringLiteral("5742 MHz, masked"));
    QCOMPARE(name("tableWifi58", 0, 0), QStringLiteral("WiFi channel 149, 5742 MHz, masked"));
    QCOMPARE(name("tableWifi58", 0, 1), QStringLiteral("WiFi channel 149, 5743 MHz, free"));
}

QTEST_MAIN(TestWindowMasks)
#include "tst_window_masks.moc"

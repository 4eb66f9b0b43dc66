// Disconnect clicked at every step of the window's load, store and factory
// defaults: the sequence ends at its next safe point with DMX output off and
// "Cancelled. Disconnecting...", and the window is ready to connect again.
#include "sim/simunit.h"
#include "support/windowbench.h"

#include <QtTest>

namespace {

enum class Sequence { Load, Store, FactoryDefaults };

// Starts the sequence on a loaded unit (the load itself is started by Connect).
void startSequence(WindowBench &bench, Sequence sequence)
{
    switch (sequence) {
    case Sequence::Load:
        bench.clickConnect();
        break;
    case Sequence::Store:
        bench.combo("adaptiveHopping")->setCurrentIndex(0);
        bench.combo("outputPower24")->setCurrentIndex(2);
        bench.lineEdit("deviceLabel")->setText(QStringLiteral("Stage left"));
        bench.button("storeAndDisconnect")->click();
        break;
    case Sequence::FactoryDefaults:
        bench.button("deployDefaultFlexButton")->click();
        break;
    }
}

// The unit commands the sequence sends, in order, without the dongle's status polls.
QList<int> commandsOf(const WindowBench &bench)
{
    QList<int> commands = bench.unitCommands();
    commands.removeAll(SimUnit::CmdGetStatus);
    return commands;
}

// The sequence's commands as a clean run sends them.
QList<int> sequenceCommands(Sequence sequence)
{
    WindowBench bench;
    if (!bench.waitForDongle())
        return {};
    if (sequence != Sequence::Load && !bench.connectAndLoad())
        return {};
    bench.unit().clearReceived();
    startSequence(bench, sequence);
    bench.advanceUntil([&] { return false; }, 3000);
    return commandsOf(bench);
}

} // namespace

Q_DECLARE_METATYPE(Sequence)

class TestWindowDisconnect : public QObject
{
    Q_OBJECT

private slots:
    void disconnectAtEveryStep_data();
    void disconnectAtEveryStep();
};

void TestWindowDisconnect::disconnectAtEveryStep_data()
{
    QTest::addColumn<Sequence>("sequence");
    QTest::addColumn<int>("command");
    const QList<QPair<const char *, Sequence>> sequences { { "load", Sequence::Load },
        { "store", Sequence::Store }, { "factory defaults", Sequence::FactoryDefaults } };
    for (const auto &named : sequences) {
        const QList<int> commands = sequenceCommands(named.second);
        QVERIFY2(commands.size() >= 4, named.first);
        for (const int command : commands)
            QTest::addRow("%s, command %d", named.first, command) << named.second << command;
    }
}

void TestWindowDisconnect::disconnectAtEveryStep()
{
    QFETCH(Sequence, sequence);
    QFETCH(int, command);
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    if (sequence != Sequence::Load)
        QVERIFY(bench.connectAndLoad());
    bench.unit().clearReceived();
    QPushButton *connect = bench.button("connect");
    // The click comes while the command is on its way; the window takes it
    // while it waits for the exchange to end.
    bool clicked = false;
    bench.unit().setPacketHook([&](int received) {
        if (received == command && !clicked) {
            clicked = true;
            QMetaObject::invokeMethod(connect, &QPushButton::click, Qt::QueuedConnection);
        }
    });
    const int storesBefore = bench.unit().storeCount();

    startSequence(bench, sequence);
    QVERIFY(bench.advanceUntil([&] { return clicked && !bench.dongle().isDmxOn(); }, 10000));
    bench.advance(2000);
    bench.unit().setPacketHook(nullptr);

    // Nothing after the click's step was sent, DMX output is off, no box was shown.
    const QList<int> sent = commandsOf(bench);
    QVERIFY2(sent.endsWith(command), qPrintable(QString::number(command)));
    QVERIFY(!bench.dongle().isDmxOn());
    QVERIFY(bench.prompt.messages().isEmpty());
    const QStringList lines = bench.statusLines();
    if (sequence == Sequence::Store && sent.contains(SimUnit::CmdStore)) {
        // The unit confirmed the store: it stands, and the window says no
        // otherwise; only its read-back is cut, and the window says so.
        QCOMPARE(bench.unit().storeCount(), storesBefore + 1);
        QVERIFY2(lines.contains("Cancelled. Disconnecting..."), qPrintable(lines.join('\n')));
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QLatin1String("they are not verified")));
        QVERIFY(!bench.statusContains("Settings were NOT stored"));
        QVERIFY(!bench.statusContains("Settings stored and verified."));
    } else {
        QVERIFY2(lines.contains("Cancelled. Disconnecting..."), qPrintable(lines.join('\n')));
        QCOMPARE(bench.unit().storeCount(), storesBefore);
        QVERIFY(!bench.statusContains(
            "Factory Settings Restored. Click [Store and Disconnect] to save permanently!"));
    }

    // The unit falls silent; the window is ready, and a new connection loads it.
    QVERIFY(bench.advanceUntil([&] { return !bench.usbd->isUnitAttached(); }, 20000));
    QVERIFY(connect->isEnabled());
    QCOMPARE(connect->text(), QStringLiteral("&Connect"));
    QVERIFY(bench.connectAndLoad());
}

QTEST_MAIN(TestWindowDisconnect)
#include "tst_window_disconnect.moc"

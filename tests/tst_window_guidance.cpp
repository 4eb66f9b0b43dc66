#include "app/linkwiring.h"
#include "app/logsink.h"
#include "support/windowbench.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <cerrno>

namespace {
// Whether the start of the pane's last line lies inside its view.
bool newestLineShown(QPlainTextEdit *pane)
{
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    const QTextCursor newest(pane->document()->lastBlock());
    return pane->viewport()->rect().contains(pane->cursorRect(newest));
}
} // namespace

// The status box says what to do next: no dongle, no unit answering, a log
// file that cannot be written.
class TestWindowGuidance : public QObject
{
    Q_OBJECT

private slots:
    void noDongleSaysWhatToDo();
    void dongleFoundSaysNothing();
    void dongleInItsBootloaderSaysWhatToDo();
    void dongleThatDoesNotOpenIsNotCalledMissing_data();
    void dongleThatDoesNotOpenIsNotCalledMissing();
    void noUnitAnsweringSaysWhatToCheck();
    void silentDongleIsNotBlamedOnTheCable();
    void statusBoxShowsItsNewestLine();
    void unwritableLogIsToldOnce();
};

void TestWindowGuidance::noDongleSaysWhatToDo()
{
    WindowBench bench;
    bench.dongle().unplug();
    bench.start();
    bench.advance(2000);
    const QStringList advice = bench.statusLines().filter("No dongle found");
    QCOMPARE(advice.size(), 1);
    QVERIFY(advice.first().contains("plug the dongle"));
    QVERIFY(advice.first().contains("\"simulate\""));
}

void TestWindowGuidance::dongleFoundSaysNothing()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    bench.advance(3000);
    QVERIFY(bench.statusLines().filter("No dongle found").isEmpty());
}

// A dongle left in its bootloader has no firmware version to show: the
// status line says it runs its bootloader, and it is not called missing.
void TestWindowGuidance::dongleInItsBootloaderSaysWhatToDo()
{
    WindowBench bench;
    bench.dongle().setMode(SimDongle::Mode::Bootloader);
    bench.start();
    QVERIFY(bench.advanceUntil([&] { return bench.text("statusDongle").contains("bootloader"); }));
    bench.advance(5000);
    QCOMPARE(bench.text("statusDongle"), QStringLiteral("Dongle: bootloader [Update Required!]"));
    QVERIFY(bench.statusLines().filter("No dongle found").isEmpty());
}

void TestWindowGuidance::dongleThatDoesNotOpenIsNotCalledMissing_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("namedPort");
    QTest::addColumn<QStringList>("said");

    const QString portAdvice = QStringLiteral(
        "No dongle at /dev/ttyUSB7, the port that RAVIX_DONGLE_PORT names: plug the dongle in "
        "there, or start the program without RAVIX_DONGLE_PORT to find the dongle by its name. "
        "It is opened as soon as it is found.");
    QTest::newRow("port in use by another instance")
        << EBUSY << QString()
        << QStringList { "The Ravix Dongle v3 is in use by another program. Close that program; "
                         "the dongle is opened as soon as it is free." };
    QTest::newRow("no permission") << EACCES << QString()
                                   << QStringList { "No permission to use the Ravix Dongle v3. "
                                                    "Install the dongle's udev rules "
                                                    "(60-ravix-dongle.rules, part of the "
                                                    "program's package), or join the group "
                                                    "\"dialout\" and log in again; then plug the "
                                                    "dongle in again." };
    QTest::newRow("named port missing")
        << ENOENT << QStringLiteral("/dev/ttyUSB7")
        << QStringList { "Cannot open the Ravix Dongle v3: no such file or directory.",
               portAdvice };
    QTest::newRow("named port, nothing plugged in")
        << 0 << QStringLiteral("/dev/ttyUSB7") << QStringList { portAdvice };
}

void TestWindowGuidance::dongleThatDoesNotOpenIsNotCalledMissing()
{
    QFETCH(int, error);
    QFETCH(QString, namedPort);
    QFETCH(QStringList, said);

    const char *variable = "RAVIX_DONGLE_PORT";
    const QByteArray previous = qgetenv(variable);
    const bool wasSet = qEnvironmentVariableIsSet(variable);
    if (namedPort.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, namedPort.toLocal8Bit());

    WindowBench bench;
    if (error != 0)
        bench.dongle().setOpenRefused(true, error);
    else
        bench.dongle().unplug();
    bench.start();
    bench.advance(3000);
    const QStringList lines = bench.statusLines();

    if (wasSet)
        qputenv(variable, previous);
    else
        qunsetenv(variable);
    // Only what is true is said: no "No dongle found" for a dongle that is there.
    QCOMPARE(lines, said);
}

void TestWindowGuidance::noUnitAnsweringSaysWhatToCheck()
{
    WindowBench bench;
    bench.unit().setCabled(false);
    QVERIFY(bench.waitForDongle());
    bench.clickConnect();
    QVERIFY(bench.statusContains("Connecting..."));
    bench.advance(4500);
    QVERIFY(bench.statusLines().filter("No unit answers yet").isEmpty());
    bench.advance(1000);
    const QStringList advice = bench.statusLines().filter("No unit answers yet");
    QCOMPARE(advice.size(), 1);
    QVERIFY(advice.first().contains("DMX cable"));
    QVERIFY(advice.first().contains("switched on"));

    // It keeps waiting: the unit cabled later is loaded.
    bench.unit().setCabled(true);
    QVERIFY(bench.advanceUntil([&] { return bench.statusContains("Load Complete!"); }, 20000));

    // A connect that is cancelled in time says nothing.
    WindowBench quick;
    quick.unit().setCabled(false);
    QVERIFY(quick.waitForDongle());
    quick.clickConnect();
    quick.advance(1000);
    quick.clickConnect(); // "Disconnect" while still connecting
    quick.advance(6000);
    QVERIFY(quick.statusLines().filter("No unit answers yet").isEmpty());
}

void TestWindowGuidance::silentDongleIsNotBlamedOnTheCable()
{
    WindowBench bench;
    bench.unit().setCabled(false);
    QVERIFY(bench.waitForDongle());
    bench.clickConnect();
    QVERIFY(bench.statusContains("Connecting..."));
    // The dongle hangs while the window waits for a unit behind it.
    bench.advance(500);
    bench.dongle().hangFirmware();
    QVERIFY(bench.advanceUntil(
        [&] { return bench.statusContains("The dongle does not answer!"); }, 4000));
    bench.advance(10000);
    // The dongle's advice stands; the cable and the unit are not blamed.
    QCOMPARE(bench.statusLines().filter("does not answer").size(), 1);
    QVERIFY(bench.statusLines().filter("No unit answers yet").isEmpty());
    QVERIFY(bench.statusLines().filter("cable").isEmpty());

    // A dongle that answers again while the window still waits: the unit
    // watch starts afresh, and the cable is named once it has had its time.
    WindowBench recovering;
    recovering.unit().setCabled(false);
    QVERIFY(recovering.waitForDongle());
    recovering.clickConnect();
    recovering.advance(500);
    recovering.dongle().setSilent(true);
    QVERIFY(recovering.advanceUntil(
        [&] { return recovering.statusContains("The dongle does not answer!"); }, 4000));
    recovering.advance(6000);
    QVERIFY(recovering.statusLines().filter("No unit answers yet").isEmpty());
    recovering.dongle().setSilent(false);
    QVERIFY(recovering.advanceUntil([&] { return recovering.usbd->isDongleAnswering(); }, 3000));
    recovering.advance(4000);
    QVERIFY(recovering.statusLines().filter("No unit answers yet").isEmpty());
    QVERIFY(recovering.advanceUntil(
        [&] { return !recovering.statusLines().filter("No unit answers yet").isEmpty(); }, 2000));
}

void TestWindowGuidance::statusBoxShowsItsNewestLine()
{
    WindowBench bench;
    bench.start();
    bench.window->resize(bench.window->minimumSizeHint());
    bench.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.window.get()));
    QPlainTextEdit *box = bench.textView("statusBox");
    QVERIFY(box);

    // A load fills the box far beyond its height, line by line; each line is
    // looked at once its append has returned.
    int appends = 0;
    int hidden = 0;
    connect(
        box, &QPlainTextEdit::textChanged, this,
        [&] {
            ++appends;
            if (!newestLineShown(box))
                ++hidden;
        },
        Qt::QueuedConnection);
    QVERIFY(bench.connectAndLoad());
    QVERIFY(box->verticalScrollBar()->maximum() > 0);
    QVERIFY(appends > 5);
    QCOMPARE(hidden, 0);

    // The user scrolls back; the unit is uncabled meanwhile.
    box->verticalScrollBar()->setValue(0);
    QVERIFY(!newestLineShown(box));
    bench.unit().setCabled(false);
    QVERIFY(bench.advanceUntil([&] { return bench.statusContains("Ravix Disconnected"); }));
    QVERIFY(newestLineShown(box));
    QCOMPARE(hidden, 0);

    // A line longer than the box is wide is shown from its start.
    const QString longLine = QStringLiteral("Start of a long line ").leftJustified(600, 'x');
    bench.window->addStatusMessage(longLine);
    QCOMPARE(bench.statusLines().last(), longLine);
    QVERIFY(newestLineShown(box));
    QCOMPARE(box->horizontalScrollBar()->value(), box->horizontalScrollBar()->minimum());
}

void TestWindowGuidance::unwritableLogIsToldOnce()
{
    WindowBench bench;
    bench.start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString unusableFolder = plain.fileName() + QStringLiteral("/ravix_log/");

    connectLogFailuresToWindow(bench.window.get());
    const QtMessageHandler previous = installLogSink(unusableFolder);
    qDebug() << "Configurator: first line";
    qDebug() << "Configurator: second line";
    qInstallMessageHandler(previous);
    disconnectLogFailures();

    QTRY_COMPARE(bench.statusLines().filter("cannot be written").size(), 1);
    QTest::qWait(50);
    const QStringList told = bench.statusLines().filter("cannot be written");
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().contains(unusableFolder + "ravix-log.txt"));
}

QTEST_MAIN(TestWindowGuidance)
#include "tst_window_guidance.moc"

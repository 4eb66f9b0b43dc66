// Quitting the window while a device is written: Quit and closing ask during
// a firmware update, a store is finished first, and SIGTERM, SIGHUP and
// SIGINT act as "Quit when it has finished". The device ends complete.
#include "app/quitsignals.h"
#include "sim/packagebuilder.h"
#include "sim/simunit.h"
#include "support/windowbench.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>

namespace {

// Real-time limit in ms for a whole upload to report its end.
constexpr int UploadEndMs = 20000;

// MCU id 5 matches the block id of the packages built below.
SimUnitModel flashableModel()
{
    SimUnitModel model = SimUnitModel::full(2);
    model.mcuId = 5;
    model.supportsAutoReboot = true;
    return model;
}

// The first two close the window and answer its question with the first or second button; Signal
// raises signalNumber instead.
enum class Stop { QuitWhenFinished, QuitThenKeepWorking, Signal };

// Raises a signal on the worker's thread and holds the worker until the
// window has taken it, as a real upload lasts long enough for.
void raiseAndWait(int signalNumber, std::atomic_int &taken)
{
    // The count before raising; a change means quitRequested was handled.
    const int before = taken;
    std::raise(signalNumber);
    // Polls each millisecond and gives up after 5000 polls, about five seconds, whether or not the
    // signal was taken.
    for (int waited = 0; taken == before && waited < 5000; ++waited)
        QThread::msleep(1);
}

} // namespace

// Lets Stop serve as a QTest data column.
Q_DECLARE_METATYPE(Stop)

class TestWindowQuit : public QObject
{
    Q_OBJECT

private slots:
    void stopDuringAnUpload_data();
    void stopDuringAnUpload();
    void secondQuitAsksAgain();
    void quitDuringAStoreFinishesIt();
};

void TestWindowQuit::stopDuringAnUpload_data()
{
    QTest::addColumn<Stop>("stop");
    QTest::addColumn<int>("signalNumber");
    // signalNumber is 0 and unused in rows without a signal.
    QTest::newRow("Quit, quit when finished") << Stop::QuitWhenFinished << 0;
    QTest::newRow("Quit, keep working") << Stop::QuitThenKeepWorking << 0;
    QTest::newRow("SIGTERM") << Stop::Signal << SIGTERM;
    QTest::newRow("SIGHUP") << Stop::Signal << SIGHUP;
    QTest::newRow("SIGINT") << Stop::Signal << SIGINT;
}

void TestWindowQuit::stopDuringAnUpload()
{
    QFETCH(Stop, stop);
    QFETCH(int, signalNumber);
    WindowBench bench(SimDongle::Generation::V3, flashableModel());
    QVERIFY(bench.waitForDongle());
    bench.window->connectUploadThread();
    QuitSignals quitSignals;
    // Checked here so handlers that failed to install show up at once, not as a missing quit
    // later.
    QVERIFY(quitSignals.isInstalled());
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, bench.window.get(),
        &Configurator::quitWhenFinished);
    // Atomic because raiseAndWait reads it on the upload's thread.
    std::atomic_int signalsTaken { 0 };
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&] { ++signalsTaken; });
    bench.window->show();
    QVERIFY(bench.connectAndLoad());
    // The block for id 5 has 60 payloads, giving an upload long enough for the tenth frame to fall
    // inside it.
    QTemporaryDir dir;
    PackageBuilder package;
    package.addBlock(5, PackageBuilder::samplePayloads(60, 26, 55));
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    bench.lineEdit("updaterFile")->setText(path);

    // The request comes on the upload's tenth frame.
    std::atomic_int frames { 0 };
    Configurator *window = bench.window.get();
    // Runs on the upload's thread, hence the atomic frame count; acts once, on the tenth
    // pass-through frame.
    bench.dongle().setRequestHook([&](const SimRequest &request) {
        if (request.kind != SimRequest::Kind::PassThroughOut || ++frames != 10)
            return;
        // A signal is raised here and waited for; a close is queued to the window's thread, as
        // widgets must not be touched from this one.
        if (stop == Stop::Signal)
            raiseAndWait(signalNumber, signalsTaken);
        else
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    });
    // Queued before Start since the question comes during the upload; Signal rows queue none and
    // must get no question.
    if (stop != Stop::Signal)
        bench.prompt.answerQuestion(stop == Stop::QuitWhenFinished ? 0 : 1);
    bench.button("updaterStart")->click();

    QVERIFY(QTest::qWaitFor([&] { return bench.statusContains("Update complete!"); }, UploadEndMs));
    // Short real and simulated waits let queued events, such as the deferred close, run.
    QTest::qWait(20);
    bench.advance(10);
    // Every row ends with the whole block in the unit: no way of stopping cut the update.
    QCOMPARE(bench.unit().receivedImage(), package.blockData(5));

    const QString finishing = "Finishing the firmware update of unit 001a2b3c4d before quitting...";
    if (stop == Stop::Signal) {
        QVERIFY(bench.prompt.questions().isEmpty());
    } else {
        QCOMPARE(bench.prompt.questions().size(), 1);
        const RecordingPrompt::Question question = bench.prompt.questions().first();
        QVERIFY2(
            question.text.startsWith("A firmware update is running."), qPrintable(question.text));
        QCOMPARE(question.buttons, QStringList({ "Quit when it has finished", "Keep working" }));
    }
    // Only "Keep working" leaves the program running, without the finishing line.
    const bool quits = stop != Stop::QuitThenKeepWorking;
    QCOMPARE(bench.statusContains(finishing), quits);
    // The window stayed open until the update's end was shown.
    const QStringList lines = bench.statusLines();
    if (quits)
        QVERIFY(lines.indexOf(finishing) < lines.indexOf("Update complete!"));
    QCOMPARE(bench.window->isVisible(), !quits);
}

void TestWindowQuit::secondQuitAsksAgain()
{
    WindowBench bench(SimDongle::Generation::V3, flashableModel());
    QVERIFY(bench.waitForDongle());
    bench.window->connectUploadThread();
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, bench.window.get(),
        &Configurator::quitWhenFinished);
    std::atomic_int signalsTaken { 0 };
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&] { ++signalsTaken; });
    bench.window->show();
    QVERIFY(bench.connectAndLoad());
    QTemporaryDir dir;
    PackageBuilder package;
    package.addBlock(5, PackageBuilder::samplePayloads(60, 26, 55));
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    bench.lineEdit("updaterFile")->setText(path);

    // SIGTERM on the tenth frame quits when finished; a second on the
    // twentieth asks, and "Keep working" withdraws the quit.
    std::atomic_int frames { 0 };
    // Counts every pass-through frame; SIGTERM goes out on the tenth and the twentieth.
    bench.dongle().setRequestHook([&](const SimRequest &request) {
        if (request.kind != SimRequest::Kind::PassThroughOut)
            return;
        ++frames;
        if (frames == 10 || frames == 20)
            raiseAndWait(SIGTERM, signalsTaken);
    });
    // The first SIGTERM asks nothing; this "Keep working" answers the second.
    bench.prompt.answerQuestion(1);
    bench.button("updaterStart")->click();
    QVERIFY(QTest::qWaitFor([&] { return bench.statusContains("Update complete!"); }, UploadEndMs));
    QTest::qWait(20);
    bench.advance(10);

    // One question, from the second signal, saying a quit when finished is already set.
    QCOMPARE(bench.prompt.questions().size(), 1);
    QVERIFY(bench.prompt.questions().first().text.contains("quits when it has finished"));
    QVERIFY(bench.statusContains("The program keeps running after the update."));
    QCOMPARE(bench.unit().receivedImage(), package.blockData(5));
    QVERIFY(bench.window->isVisible());
}

void TestWindowQuit::quitDuringAStoreFinishesIt()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    bench.window->show();
    QVERIFY(bench.connectAndLoad());
    // Both edits queue groups, so the store writes before its store command.
    bench.combo("adaptiveHopping")->setCurrentIndex(0);
    bench.lineEdit("deviceLabel")->setText(QStringLiteral("Stage right"));
    Configurator *window = bench.window.get();
    // The close is requested in the middle of the store, when the settings command arrives.
    bench.unit().setPacketHook([window](int command) {
        if (command == SimUnit::CmdSetSettings)
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    });

    bench.button("storeAndDisconnect")->click();
    bench.advance(100);

    // Stored without a question, then the window closed.
    QCOMPARE(bench.unit().storeCount(), 1);
    QCOMPARE(bench.unit().storedSettings().adaptiveHopping, 0);
    QVERIFY(bench.unit().storedSettings().label.startsWith("Stage right"));
    QVERIFY(bench.prompt.questions().isEmpty());
    QVERIFY(bench.statusContains(
        "Finishing writing the settings of unit 001a2b3c4d before quitting..."));
    QVERIFY(!bench.window->isVisible());
}

QTEST_MAIN(TestWindowQuit)
#include "tst_window_quit.moc"

#include "app/linkwiring.h"
#include "app/logsink.h"
#include "support/windowbench.h"

#include <QTemporaryDir>
#include <QtTest>

// The status box says what to do next: no dongle, no unit answering, a log
// file that cannot be written.
class TestWindowGuidance : public QObject
{
    Q_OBJECT

private slots:
    void noDongleSaysWhatToDo();
    void dongleFoundSaysNothing();
    void noUnitAnsweringSaysWhatToCheck();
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

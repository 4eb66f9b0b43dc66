/*
 * Checks the log sink. formatLogLine turns a message type and its text into one line, and
 * appendLogLine adds a line to a file. installLogSink installs a message handler that writes
 * ravix-log.txt in a given folder and returns the previous handler. terminalDiagnosticsWanted
 * decides from arguments and logging rules whether diagnostics go to the terminal. Each test that
 * installs the sink puts the previous handler back before it reads the file.
 */
#include "app/logsink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The log file written by the "log" keyword's message handler.
class TestLogSink : public QObject
{
    Q_OBJECT

private slots:
    void lineFormatPerType_data();
    void lineFormatPerType();
    void handlerAppendsOneLinePerMessage();
    void appendsAfterEarlierRuns();
    void concurrentLinesStayWhole();
    void unwritableLogIsToldOnce();
    void terminalDiagnostics_data();
    void terminalDiagnostics();

private:
    static QStringList readLines(const QString &path);
};

QStringList TestLogSink::readLines(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as no lines.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // after the final end-of-line
    return lines;
}

void TestLogSink::lineFormatPerType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    const QString text = QStringLiteral("Usbd: scanUSB: Baudrate set to 57600");
    QTest::newRow("debug") << int(QtDebugMsg) << text << "Debug: " + text;
    QTest::newRow("warning") << int(QtWarningMsg) << text << "Warning: " + text;
    QTest::newRow("critical") << int(QtCriticalMsg) << text << "Critical: " + text;
    QTest::newRow("fatal") << int(QtFatalMsg) << text << "Fatal: " + text;
    // Info messages have no prefix, and formatLogLine gives an empty string for them; the handler
    // writes that as an empty line, as the next test shows.
    QTest::newRow("info is another type") << int(QtInfoMsg) << text << QString();
    QTest::newRow("placeholders unchanged") << int(QtDebugMsg) << QStringLiteral("%1 and %2 stay")
                                            << QStringLiteral("Debug: %1 and %2 stay");
    // An empty message still gets its prefix and the space.
    QTest::newRow("empty message") << int(QtWarningMsg) << QString() << QStringLiteral("Warning: ");
}

void TestLogSink::lineFormatPerType()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, line);
    QCOMPARE(formatLogLine(QtMsgType(type), message), line);
}

void TestLogSink::handlerAppendsOneLinePerMessage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logDirectory = dir.path() + QLatin1Char('/');

    const QtMessageHandler previous = installLogSink(logDirectory);
    qDebug() << "Configurator: initGUI";
    // qWarning streams put a space between items, which gives "scanUSB: 3".
    qWarning() << "Usbd: scanUSB:" << 3;
    qCritical() << "Value %1 kept";
    qInfo() << "not a known type";
    qDebug() << "Tabs" << 8;
    qInstallMessageHandler(previous);

    QCOMPARE(logFilePath(), logDirectory + QStringLiteral("ravix-log.txt"));
    QCOMPARE(readLines(logFilePath()),
        QStringList({ QStringLiteral("Debug: Configurator: initGUI"),
            QStringLiteral("Warning: Usbd: scanUSB: 3"), QStringLiteral("Critical: Value %1 kept"),
            QString(), QStringLiteral("Debug: Tabs 8") }));
}

void TestLogSink::appendsAfterEarlierRuns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/ravix-log.txt");

    // Three calls, as if from separate runs; each adds below the earlier lines instead of
    // replacing the file.
    appendLogLine(path, QStringLiteral("Debug: first run"));
    appendLogLine(path, QStringLiteral("Debug: first run ends"));
    appendLogLine(path, QStringLiteral("Debug: second run"));

    QCOMPARE(readLines(path),
        QStringList({ QStringLiteral("Debug: first run"), QStringLiteral("Debug: first run ends"),
            QStringLiteral("Debug: second run") }));
}

void TestLogSink::concurrentLinesStayWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/ravix-log.txt");
    constexpr int linesPerThread = 200;
    // Lines longer than a stream buffer would tear if two writers interleaved.
    const QString mainLine = QStringLiteral("Debug: ") + QString(20000, QLatin1Char('m'));
    const QString workerLine = QStringLiteral("Debug: ") + QString(20000, QLatin1Char('w'));

    // The worker and the main thread write the same file at the same time.
    QThread *worker = QThread::create([&] {
        for (int i = 0; i < linesPerThread; ++i)
            appendLogLine(path, workerLine);
    });
    worker->start();
    for (int i = 0; i < linesPerThread; ++i)
        appendLogLine(path, mainLine);
    QVERIFY(worker->wait(60000));
    delete worker;

    const QStringList lines = readLines(path);
    // Exactly 400 lines, each equal to one of the two whole lines, so none were torn or merged.
    QCOMPARE(lines.size(), 2 * linesPerThread);
    QCOMPARE(lines.count(mainLine), linesPerThread);
    QCOMPARE(lines.count(workerLine), linesPerThread);
}

// A log file that cannot be written: said once, with the path and the reason,
// and the program goes on (every later line is tried again).
void TestLogSink::unwritableLogIsToldOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder below a plain file cannot exist, whoever runs the test.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString unusableFolder = plain.fileName() + QStringLiteral("/ravix_log/");

    // Static so that the lambda can add to it without a capture.
    static QStringList told;
    setLogFailureReporter([](const QString &message) { told << message; });
    const QtMessageHandler previous = installLogSink(unusableFolder);
    qDebug() << "lost";
    qWarning() << "lost as well";
    qDebug() << "and this";
    qInstallMessageHandler(previous);
    // A default-constructed reporter is set back so that later tests are not affected.
    setLogFailureReporter(LogFailureReporter());

    // Three messages failed, and the failure was reported once.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(unusableFolder + QStringLiteral("ravix-log.txt")),
        qPrintable(told.first()));
    // The sink did not create the folder, which cannot exist below a file.
    QVERIFY(!QFileInfo::exists(unusableFolder));
}

void TestLogSink::terminalDiagnostics_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("plain start") << QStringList { "log" } << QString() << false;
    QTest::newRow("verbose keyword") << QStringList { "simulate", "verbose" } << QString() << true;
    // The keyword match is case-sensitive.
    QTest::newRow("keyword in capitals") << QStringList { "Verbose" } << QString() << false;
    QTest::newRow("all debug on") << QStringList() << "*.debug=true" << true;
    // default.debug=true turns on debug for the default category; the earlier qt.usb=false does
    // not affect it.
    QTest::newRow("default category on")
        << QStringList() << "qt.usb=false;default.debug=true" << true;
    QTest::newRow("debug off") << QStringList() << "*.debug=false" << false;
    // Rules for other categories do not count.
    QTest::newRow("another category") << QStringList() << "qt.qpa.*=true" << false;
}

void TestLogSink::terminalDiagnostics()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rules);
    QFETCH(bool, wanted);
    QCOMPARE(terminalDiagnosticsWanted(arguments, rules), wanted);
}

QTEST_GUILESS_MAIN(TestLogSink)
#include "tst_logsink.moc"

/*
 * Tests the start-up steps that run before the dongle link and window exist: keyword scanning,
 * window command-line parsing, the banner lines, libusb version parsing, the log folder fallbacks,
 * and writing or appending the log file. Debug output is checked in one of two ways.
 * MessageCapture swaps in a handler that keeps only the message text. HandlerGuard lets
 * prepareStartup install its log sink and then puts the earlier handler back. All checks on
 * captured messages or file lines happen after those scopes close, so failure reports use the
 * normal handler.
 */
#include "app/logsink.h"
#include "app/platform.h"
#include "app/startup.h"
#include "app/windowcommandline.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Collects the debug output of the code under test.
QStringList capturedMessages;

// Type and context are ignored and only the text is kept, so expected lists hold no "Debug: "
// prefix.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

class MessageCapture
{
public:
    // The list is cleared before the handler goes in, so each capture starts empty.
    MessageCapture()
    {
        capturedMessages.clear();
        previous = qInstallMessageHandler(captureMessage);
    }
    // Restoring on scope exit means the braces in each test mark exactly which calls are captured.
    ~MessageCapture() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

// Restores whatever handler was installed, for code that installs the log sink.
class HandlerGuard
{
public:
    // Installing nullptr returns the current handler, and reinstalling it at once reads that
    // handler without changing it.
    HandlerGuard()
    {
        previous = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(previous);
    }
    ~HandlerGuard() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // For example, "a\nb\n" splits into a, b and an empty string, and the trailing empty string is
    // dropped so the count matches the lines written.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString libusbNumbers()
{
    // Uses the same four-number form as the banner's "LibUSB DLL:" line, so the file can be
    // compared with the libusb actually in use.
    const LibusbVersion v = libusbVersion();
    return QStringLiteral("%1 %2 %3 %4").arg(v.major).arg(v.minor).arg(v.micro).arg(v.nano);
}

// The line of asterisks that opens and closes every banner.
const QString rule = QStringLiteral("***************************************");

} // namespace

// Start-up before the dongle link and the window: keywords, folders, banner, log file.
class TestAppStartup : public QObject
{
    Q_OBJECT

private slots:
    void keywords_data();
    void keywords();
    void windowCommandLine_data();
    void windowCommandLine();
    void bannerLines();
    void libusbVersionText_data();
    void libusbVersionText();
    void folders();
    void logFolderWithoutHomeOrDocuments_data();
    void logFolderWithoutHomeOrDocuments();
    void logKeywordWritesBannerToFile();
    void withoutLogNothingIsWritten();
    void twoRunsAppend();
};

void TestAppStartup::keywords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("debugMode");
    QTest::addColumn<int>("logToFile");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<QStringList>("messages");

    const QString debugLine = QStringLiteral("Debug Mode");
    const QString logLine = QStringLiteral("Log to file");
    const QString simulateLine = QStringLiteral("Simulate Mode");
    QTest::newRow("none") << QStringList() << 0 << 0 << false << QStringList();
    QTest::newRow("debug") << QStringList { "debug" } << 1 << 0 << false
                           << QStringList { debugLine };
    QTest::newRow("log") << QStringList { "log" } << 0 << 1 << false << QStringList { logLine };
    QTest::newRow("simulate") << QStringList { "simulate" } << 0 << 0 << true
                              << QStringList { simulateLine };
    QTest::newRow("debug then log")
        << QStringList { "debug", "log" } << 1 << 1 << false << QStringList { debugLine, logLine };
    QTest::newRow("log then debug")
        << QStringList { "log", "debug" } << 1 << 1 << false << QStringList { logLine, debugLine };
    QTest::newRow("all three, simulate first") << QStringList { "simulate", "log",
        "debug" } << 1 << 1 << true << QStringList { simulateLine, logLine, debugLine };
    // Each repeat prints its line again, while the flags stay at 1 and true.
    QTest::newRow("repeated") << QStringList { "debug", "debug", "simulate", "simulate" } << 1 << 0
                              << true
                              << QStringList { debugLine, debugLine, simulateLine, simulateLine };
    // "simulation" and "--debug" are neither keywords nor an error here; only the exact "log"
    // counts.
    QTest::newRow("other arguments ignored") << QStringList { "simulation", "log", "--debug" } << 0
                                             << 1 << false << QStringList { logLine };
    // Matching is exact and case-sensitive: no variant with another letter case, surrounding
    // spaces, dashes or extra letters sets anything or prints anything.
    QTest::newRow("letter case and partial words") << QStringList { "Debug", "LOG", "Log", "logs",
        "debugger", " log", "debug ", "Simulate", "SIMULATE", "simulated", "--simulate",
        "simulate " } << 0 << 0 << false << QStringList();
}

void TestAppStartup::keywords()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, debugMode);
    QFETCH(int, logToFile);
    QFETCH(bool, simulate);
    QFETCH(QStringList, messages);

    // The result is declared outside the braces so the capture ends before the comparisons, and
    // failures then print normally.
    StartupKeywords keywords;
    {
        MessageCapture capture;
        keywords = scanKeywords(arguments);
    }
    QCOMPARE(keywords.debugMode, debugMode);
    QCOMPARE(keywords.logToFile, logToFile);
    QCOMPARE(keywords.simulate, simulate);
    QCOMPARE(capturedMessages, messages);
}

void TestAppStartup::bannerLines()
{
    // Every banner value is fixed here, so the eleven lines can be compared exactly. ArchiteW6432
    // is not among the values and prints empty.
    BannerValues values;
    values.started = QDateTime(QDate(2024, 3, 9), QTime(7, 5, 2));
    values.workingDirectory = QStringLiteral("/home/tech/");
    values.architecture = QStringLiteral("AMD64");
    values.identifier = QStringLiteral("Intel64 Family 6");
    values.windowsVersion = 0;
    values.libusb = LibusbVersion { 0, 1, 12, 0 };
    {
        MessageCapture capture;
        writeBanner(values);
    }
    QCOMPARE(capturedMessages,
        QStringList({ QStringLiteral("\r\n\r\n"), rule,
            QStringLiteral("Program starting: \"2024-03-09 07:05:02\""),
            QStringLiteral("Configurator Version 4 0 Revision 770"),
            QStringLiteral("Working directory: \"/home/tech/\""),
            QStringLiteral("Architecture: AMD64"), QStringLiteral("ArchiteW6432: "),
            QStringLiteral("Identifier: Intel64 Family 6"), QStringLiteral("Win Version: 0"),
            QStringLiteral("LibUSB DLL: 0 1 12 0"), rule }));
}

void TestAppStartup::libusbVersionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("numbers");

    // Missing parts count as 0: "0.1.12" has no nano part, a suffix after the micro number is
    // dropped, and empty text gives all zeros.
    QTest::newRow("three parts") << "0.1.12" << QList<int> { 0, 1, 12, 0 };
    QTest::newRow("four parts") << "1.0.26.11724" << QList<int> { 1, 0, 26, 11724 };
    QTest::newRow("suffix") << "0.1.13-rc1" << QList<int> { 0, 1, 13, 0 };
    QTest::newRow("empty") << "" << QList<int> { 0, 0, 0, 0 };
}

void TestAppStartup::libusbVersionText()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, numbers);
    const LibusbVersion v = parseLibusbVersion(text);
    QCOMPARE(QList<int>({ v.major, v.minor, v.micro, v.nano }), numbers);
}

void TestAppStartup::folders()
{
    // logDirectoryFor appends "ravix_log/" with a trailing slash.
    QCOMPARE(logDirectoryFor(QStringLiteral("/home/tech/Documents")),
        QStringLiteral("/home/tech/Documents/ravix_log/"));
    QCOMPARE(currentWorkingDirectory(), QDir::currentPath() + QLatin1Char('/'));

    const QString saved = QDir::currentPath();
    QDir::setCurrent(QStringLiteral("/"));
    // At the root the result stays "/" rather than gaining a second slash.
    QCOMPARE(currentWorkingDirectory(), QStringLiteral("/"));
    QDir::setCurrent(saved);

    // With the variable unset the banner value is empty. windowsVersionCode gives 0 where this
    // test runs.
    qunsetenv("PROCESSOR_ARCHITEW6432");
    QCOMPARE(bannerEnvironmentValue("PROCESSOR_ARCHITEW6432"), QString());
    QCOMPARE(windowsVersionCode(), 0);
}

void TestAppStartup::logFolderWithoutHomeOrDocuments_data()
{
    QTest::addColumn<bool>("home");
    QTest::addColumn<bool>("documents");
    QTest::addColumn<bool>("stateHome");
    QTest::addColumn<bool>("cacheHome");
    QTest::addColumn<QString>("expected"); // below the test folder
    // Fallback order as the rows show it. With a home, its documents folder is used when it
    // exists, then the state home, then home/.local/state. Without a home, the state home, then
    // the cache home, then the temp folder with a uid suffix.
    QTest::newRow("documents folder") << true << true << true << true << "home/Documents";
    QTest::newRow("no documents folder")
        << true << false << false << false << "home/.local/state/ravix-configurator";
    QTest::newRow("no documents, state home")
        << true << false << true << false << "state/ravix-configurator";
    QTest::newRow("no home, state home")
        << false << true << true << true << "state/ravix-configurator";
    QTest::newRow("no home, cache home")
        << false << false << false << true << "cache/ravix-configurator";
    QTest::newRow("no home at all")
        << false << false << false << false << "tmp/ravix-configurator-%1";
}

// Without a home (or its documents folder) the log folder goes to a folder
// the user owns, never to the root of the file system.
void TestAppStartup::logFolderWithoutHomeOrDocuments()
{
    QFETCH(bool, home);
    QFETCH(bool, documents);
    QFETCH(bool, stateHome);
    QFETCH(bool, cacheHome);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // tmp exists beforehand because the last fallback lies below it, and home/Documents serves the
    // rows that have a documents folder.
    QVERIFY(QDir(dir.path()).mkpath("home/Documents") && QDir(dir.path()).mkpath("tmp"));

    FolderEnvironment environment;
    environment.home = home ? dir.filePath("home") : QString();
    // Qt's documents folder without a home lies at the root.
    environment.documents = !home ? QStringLiteral("/Documents")
        : documents               ? dir.filePath("home/Documents")
                                  : dir.filePath("home/Missing");
    environment.stateHome = stateHome ? dir.filePath("state") : QString();
    environment.cacheHome = cacheHome ? dir.filePath("cache") : QString();
    environment.temp = dir.filePath("tmp");
    // The uid feeds the temp folder's name. For example, uid 1000 gives
    // tmp/ravix-configurator-1000.
    environment.userId = ::getuid();

    const QString folder = logBaseFolder(environment);
    QCOMPARE(folder, dir.filePath(expected.arg(::getuid())));
    // The chosen folder must be created as well as named, and must be owned by the running user.
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QFileInfo(folder).ownerId(), uint(::getuid()));
    QVERIFY(!logDirectoryFor(folder).startsWith(QStringLiteral("/ravix_log")));
}

void TestAppStartup::logKeywordWritesBannerToFile()
{
    QTemporaryDir documents;
    QVERIFY(documents.isValid());
    // These settings make the Architecture line read x86_64 and leave the Identifier line empty.
    qputenv("PROCESSOR_ARCHITECTURE", "x86_64");
    qunsetenv("PROCESSOR_ARCHITEW6432");
    qunsetenv("PROCESSOR_IDENTIFIER");

    StartupSettings settings;
    {
        HandlerGuard guard;
        settings = prepareStartup({ "log", "debug" }, documents.path());
        // A warning after prepareStartup shows that the log sink is installed and writes "Warning:
        // " lines to the same file.
        qWarning() << "after the banner";
    }

    QCOMPARE(settings.logDirectory, documents.path() + QStringLiteral("/ravix_log/"));
    QCOMPARE(settings.workingDirectory, QDir::currentPath() + QLatin1Char('/'));
    QCOMPARE(settings.keywords.debugMode, 1);
    QCOMPARE(settings.keywords.logToFile, 1);

    // There are eleven banner messages, and the first splits into three lines ("Debug: \r", "\r"
    // and an empty line). With the warning that makes 11 + 2 + 1 = 14.
    const QStringList lines = fileLines(settings.logDirectory + QStringLiteral("ravix-log.txt"));
    QCOMPARE(lines.size(), 14); // the first message holds two line breaks of its own
    QCOMPARE(lines.mid(0, 4), QStringList({ "Debug: \r", "\r", "", "Debug: " + rule }));
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     "^Debug: Program starting: \"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\"$"))
                 .match(lines.at(4))
                 .hasMatch(),
        qPrintable(lines.at(4)));
    QCOMPARE(lines.mid(5),
        QStringList({ QStringLiteral("Debug: Configurator Version 4 0 Revision 770"),
            "Debug: Working directory: \"" + settings.workingDirectory + "\"",
            QStringLiteral("Debug: Architecture: x86_64"), QStringLiteral("Debug: ArchiteW6432: "),
            QStringLiteral("Debug: Identifier: "), QStringLiteral("Debug: Win Version: 0"),
            "Debug: LibUSB DLL: " + libusbNumbers(), "Debug: " + rule,
            QStringLiteral("Warning: after the banner") }));
    // The keyword lines come before the handler, whatever their order.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Log to file")));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Debug Mode")));
}

void TestAppStartup::withoutLogNothingIsWritten()
{
    QTemporaryDir documents;
    QVERIFY(documents.isValid());
    StartupSettings settings;
    {
        HandlerGuard guard;
        // "Log" is not a keyword, so no sink replaces the capture, and the qDebug after
        // prepareStartup still lands in capturedMessages.
        MessageCapture capture; // keeps the banner out of the test output
        settings = prepareStartup({ "debug", "Log" }, documents.path());
        qDebug() << "Creating instance Usbd...";
    }
    QCOMPARE(settings.keywords.logToFile, 0);
    QVERIFY(QFileInfo(settings.logDirectory).isDir());
    QVERIFY(QDir(settings.logDirectory).isEmpty());
    // The keyword line comes first because keywords are scanned before the banner is written.
    QCOMPARE(capturedMessages.first(), QStringLiteral("Debug Mode"));
    QVERIFY(capturedMessages.contains(QStringLiteral("Creating instance Usbd...")));
}

void TestAppStartup::twoRunsAppend()
{
    QTemporaryDir documents;
    QVERIFY(documents.isValid());
    QString logFile;
    {
        HandlerGuard guard;
        // The first run leaves one banner followed by one application line, and the second run
        // appends a full banner after them.
        logFile = prepareStartup({ "log" }, documents.path()).logDirectory
            + QStringLiteral("ravix-log.txt");
        qDebug() << "Starting application...";
    }
    {
        HandlerGuard guard;
        prepareStartup({ "log" }, documents.path());
    }
    const QStringList lines = fileLines(logFile);
    // Each banner writes 13 file lines: 2 × 13 plus the single application line gives 27. Index 12
    // closes the first banner, 13 is the application line, and 14 opens the second banner.
    QCOMPARE(lines.size(), 2 * 13 + 1);
    QCOMPARE(lines.at(12), "Debug: " + rule);
    QCOMPARE(lines.at(13), QStringLiteral("Debug: Starting application..."));
    QCOMPARE(lines.mid(14, 4), QStringList({ "Debug: \r", "\r", "", "Debug: " + rule }));
    QCOMPARE(lines.last(), "Debug: " + rule);
}

void TestAppStartup::windowCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QStringList() << int(WindowCommandLine::Run) << QString();
    QTest::newRow("every keyword") << QStringList { "debug", "log", "simulate", "verbose" }
                                   << int(WindowCommandLine::Run) << QString();
    QTest::newRow("--help") << QStringList { "--help" } << int(WindowCommandLine::ShowHelp)
                            << QString();
    QTest::newRow("-h after a keyword")
        << QStringList { "debug", "-h" } << int(WindowCommandLine::ShowHelp) << QString();
    QTest::newRow("--version") << QStringList { "--version" } << int(WindowCommandLine::ShowVersion)
                               << QString();
    // --help or -h is honoured anywhere on the line, even after a word that would otherwise be a
    // usage error.
    QTest::newRow("help wins over an unknown word")
        << QStringList { "bogus", "--help" } << int(WindowCommandLine::ShowHelp) << QString();
    QTest::newRow("unknown keyword")
        << QStringList { "simulate", "Debug" } << int(WindowCommandLine::UsageError)
        << QString("unknown keyword 'Debug'");
    // A dashed spelling of a keyword is reported as an unknown option, not as an unknown keyword.
    QTest::newRow("unknown option") << QStringList { "--log" } << int(WindowCommandLine::UsageError)
                                    << QString("unknown option '--log'");
}

void TestAppStartup::windowCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, error);
    const WindowCommandLine line = parseWindowCommandLine(arguments);
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.error, error);
    // The quick check must agree with the full parse on every row.
    QCOMPARE(asksForHelpOrVersion(arguments),
        action == WindowCommandLine::ShowHelp || action == WindowCommandLine::ShowVersion);
}

QTEST_GUILESS_MAIN(TestAppStartup)
#include "tst_app_startup.moc"

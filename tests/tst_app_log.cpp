#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

// The program itself, started as a technician would start it, with a home
// folder of its own so the real documents folder is never touched.
class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logKeywordAcrossRuns();
    void quietTerminal();
    void withoutHomeTheLogGoesToTheStateFolder();

private:
    // Starts the program with arguments, waits until its event loop runs,
    // lets it run for runMs more and ends it. Returns its standard error.
    QString runUntilStarted(const QStringList &arguments, int runMs = 0,
        const std::function<void(QProcessEnvironment &)> &adapt = {});
    QString logFileText() const;

    QTemporaryDir home;
    QString logFile;
};

void TestAppLog::initTestCase()
{
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    logFile = home.path() + QStringLiteral("/Documents/ravix_log/ravix-log.txt");
}

QString TestAppLog::logFileText() const
{
    QFile file(logFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestAppLog::runUntilStarted(const QStringList &arguments, int runMs,
    const std::function<void(QProcessEnvironment &)> &adapt)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (adapt)
        adapt(environment);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.setProcessChannelMode(QProcess::SeparateChannels);

    const int startsBefore = logFileText().count(QStringLiteral("Starting application..."));
    QString errors;
    program.start(QStringLiteral(RAVIX_CONFIGURATOR_PATH), arguments);
    if (!program.waitForStarted(10000))
        return QStringLiteral("not started");
    // With "log" the line goes into the file, without it to standard error.
    const bool started = QTest::qWaitFor(
        [&] {
            errors += QString::fromLocal8Bit(program.readAllStandardError());
            return errors.contains(QStringLiteral("Starting application..."))
                || logFileText().count(QStringLiteral("Starting application...")) > startsBefore;
        },
        30000);
    if (started && runMs > 0)
        QTest::qWait(runMs);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
    errors += QString::fromLocal8Bit(program.readAllStandardError());
    return started ? errors : QStringLiteral("never started its event loop: ") + errors;
}

void TestAppLog::logKeywordAcrossRuns()
{
    // A keyword in the wrong letter case is no keyword: refused before any
    // window opens or any log file is written.
    QProcess refused;
    refused.setProcessEnvironment([this] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }());
    refused.start(QStringLiteral(RAVIX_CONFIGURATOR_PATH), { QStringLiteral("Log") });
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("ravix-configurator: unknown keyword 'Log'"));
    QVERIFY(!QFile::exists(logFile));

    // Without "log" no file is written, only the folder; "verbose" puts the
    // diagnostic lines on the terminal.
    const QString unlogged = runUntilStarted({ QStringLiteral("verbose") });
    QVERIFY(unlogged.contains(QStringLiteral("Configurator Version 4 0 Revision 770")));
    QVERIFY(!unlogged.contains(QStringLiteral("Log to file")));
    QVERIFY(QFileInfo(QFileInfo(logFile).path()).isDir());
    QVERIFY(!QFile::exists(logFile));

    // First run with "log": the banner opens the file; the keyword line stays out of it.
    const QString firstErrors = runUntilStarted({ QStringLiteral("log") });
    QVERIFY(!firstErrors.contains(QStringLiteral("Log to file")));
    const QString first = logFileText();
    QVERIFY(first.startsWith(
        QStringLiteral("Debug: \r\n\r\n\nDebug: ***************************************\n"
                       "Debug: Program starting: \"")));
    const QString workingDirectory = "Debug: Working directory: \"" + home.path() + "/\"\n";
    QVERIFY(first.contains(workingDirectory));
    QVERIFY(first.contains(QStringLiteral("Debug: Creating instance Configurator...\n")));
    QVERIFY(first.endsWith(QStringLiteral("\n")));
    QVERIFY(!first.contains(QStringLiteral("Log to file")));

    // Second run appends: the earlier text stays, the new banner follows it.
    runUntilStarted({ QStringLiteral("debug"), QStringLiteral("log") });
    const QString both = logFileText();
    QVERIFY(both.startsWith(first.left(first.indexOf(QStringLiteral("Starting application...")))));
    QCOMPARE(both.count(QStringLiteral("Debug: Configurator Version 4 0 Revision 770\n")), 2);
    QVERIFY(!both.contains(QStringLiteral("Log to file")));
    QVERIFY(!both.contains(QStringLiteral("Debug Mode")));
    QVERIFY(both.contains(QStringLiteral("Debug: Tabs 8\n")));
}

// A simulated session of six seconds: the terminal gets at most a few lines,
// the log file everything.
void TestAppLog::quietTerminal()
{
    const int linesBefore = logFileText().count(QLatin1Char('\n'));
    const QString errors
        = runUntilStarted({ QStringLiteral("simulate"), QStringLiteral("log") }, 6000);
    QVERIFY2(!errors.startsWith(QStringLiteral("never started")), qPrintable(errors));
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() <= 4, qPrintable(errors));
    QVERIFY(!errors.contains(QStringLiteral("Usbd:")));
    QVERIFY(logFileText().count(QLatin1Char('\n')) - linesBefore > 40);

    // Asked through Qt's logging rules, the diagnostic lines come back.
    const QString verbose = runUntilStarted(
        { QStringLiteral("simulate") }, 0, [](QProcessEnvironment &environment) {
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        });
    QVERIFY(verbose.contains(QStringLiteral("Creating instance Usbd...")));
}

// With HOME unset the log folder is created below XDG_STATE_HOME, never at
// the root of the file system.
void TestAppLog::withoutHomeTheLogGoesToTheStateFolder()
{
    const QString state = home.path() + QStringLiteral("/state");
    runUntilStarted({ QStringLiteral("log") }, 0, [&](QProcessEnvironment &environment) {
        environment.remove(QStringLiteral("HOME"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    });
    QFile file(state + QStringLiteral("/ravix-configurator/ravix_log/ravix-log.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Starting application..."));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/Documents/ravix_log")));
}

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_app_log.moc"

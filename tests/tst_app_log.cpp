#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program itself, started as a technician would start it, with a home
// folder of its own so the real documents folder is never touched.
class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logKeywordAcrossRuns();

private:
    // Starts the program with arguments, waits until its event loop runs, ends it.
    // Returns its standard error (the debug output when no log file is used).
    QString runUntilStarted(const QStringList &arguments);
    QString logFileText() const;

    QTemporaryDir home;
    QString logFile;
};

void TestAppLog::initTestCase()
{
    QVERIFY(home.isValid());
    logFile = home.path() + QStringLiteral("/Documents/ravix_log/ravix-log.txt");
}

QString TestAppLog::logFileText() const
{
    QFile file(logFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestAppLog::runUntilStarted(const QStringList &arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
    // A keyword in the wrong letter case writes no file, only the folder.
    const QString unlogged = runUntilStarted({ QStringLiteral("Log") });
    QVERIFY(unlogged.contains(QStringLiteral("Configurator Version 4 0 Revision 770")));
    QVERIFY(!unlogged.contains(QStringLiteral("Log to file")));
    QVERIFY(QFileInfo(QFileInfo(logFile).path()).isDir());
    QVERIFY(!QFile::exists(logFile));

    // First run with "log": the banner opens the file; the keyword line stays out of it.
    const QString firstErrors = runUntilStarted({ QStringLiteral("log") });
    QVERIFY(firstErrors.contains(QStringLiteral("Log to file")));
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

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_app_log.moc"

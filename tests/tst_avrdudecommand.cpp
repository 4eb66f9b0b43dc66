#include "firmware/avrdudeadvice.h"
#include "firmware/avrdudecommand.h"
#include "firmware/avrduderunner.h"
#include "tst_avrdude_standin.h"
#include "usbd/dongletype.h"
#include "usbd/ttyserialdevice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Each private slot is one Qt Test case; a slot whose name ends in _data fills a table, and the
// slot of the same name runs once per row, reading the columns with QFETCH.
class TestAvrdudeCommand : public QObject
{
    Q_OBJECT

private slots:
    void fileNameRule_data();
    void fileNameRule();
    void generationOfTheOpenDongle();
    void serialPort();
    void ttyPortPathIsTheOpenedDevicePath();
    void argumentLists_data();
    void argumentLists();
    void commandLineForTheLog_data();
    void commandLineForTheLog();
    void programFromToolFolderElsePath();
    void runnerPassesArgumentsUnchangedInTheToolFolder();
    void runnerReportsExitStatusAndOutput();
    void runnerWithoutProgram();
    void runnerStopsAHungProgrammer();
    void runnerEndsTheWholeGroup_data();
    void runnerEndsTheWholeGroup();
    void runnerBoundsEndlessOutput_data();
    void runnerBoundsEndlessOutput();
    void runnerShowsProgress();
    void resultMessages();
    void advice_data();
    void advice();
};

void TestAvrdudeCommand::fileNameRule_data()
{
    // The rows show the rule: the generation is the digit after "ravix_dongle_" in the file's own
    // name, anywhere in that name, and the name must end in a lower-case ".hex"; -1 means the path
    // is not a dongle firmware file.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("generation");
    QTest::newRow("generation 3 with version") << "C:/fw/ravix_dongle_3_v2.30.hex" << 3;
    QTest::newRow("generation 2") << "/home/tech/ravix_dongle_2.hex" << 2;
    QTest::newRow("digit anywhere in the name") << "/fw/release_ravix_dongle_2_b.hex" << 2;
    QTest::newRow("a folder's name does not count") << "/fw/ravix_dongle_2_release/main.hex" << -1;
    QTest::newRow("backup copy") << "/fw/ravix_dongle_3.hex.bak" << -1;
    QTest::newRow("capitals do not match") << "/fw/RAVIX_DONGLE_3.HEX" << -1;
    QTest::newRow("upper-case extension") << "/fw/ravix_dongle_3.HEX" << -1;
    QTest::newRow("no digit") << "/fw/ravix_dongle_x.hex" << -1;
    QTest::newRow("no hex after the digit") << "/fw/ravix_dongle_3/readme.txt" << -1;
    QTest::newRow("other file") << "/fw/firmware.hex" << -1;
}

void TestAvrdudeCommand::fileNameRule()
{
    QFETCH(QString, path);
    QFETCH(int, generation);
    QCOMPARE(hexFileGeneration(path), generation);
}

void TestAvrdudeCommand::generationOfTheOpenDongle()
{
    // Both third-generation types, the running one and its bootloader, give 3; the V1 updater
    // gives 1 and no dongle gives 0.
    QCOMPARE(dongleGeneration(DongleNone), 0);
    QCOMPARE(dongleGeneration(DongleV1Updater), 1);
    QCOMPARE(dongleGeneration(DongleV2), 2);
    QCOMPARE(dongleGeneration(DongleV3), 3);
    QCOMPARE(dongleGeneration(DongleV3Boot), 3);
}

void TestAvrdudeCommand::serialPort()
{
    // A device path is returned unchanged and the number is not used.
    QCOMPARE(avrdudeSerialPort("/dev/ttyUSB0", 0), QString("/dev/ttyUSB0"));
    // Without a device path (the D2XX library knows only numbers).
    QCOMPARE(avrdudeSerialPort(QString(), 5), QString("COM5"));
}

// A pseudo-terminal gives a real tty device without hardware; grantpt and unlockpt must succeed
// before the slave path from ptsname can be opened, and O_NOCTTY keeps the master from becoming
// the test's controlling terminal.
void TestAvrdudeCommand::ttyPortPathIsTheOpenedDevicePath()
{
    // A pseudo-terminal stands in for the dongle's USB-serial port.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString devicePath = QString::fromLocal8Bit(ptsname(master));

    TtySerialDevice tty;
    SerialHandle handle = nullptr;
    QCOMPARE(tty.openPath(devicePath, &handle), int(SerialStatus::Ok));
    // portPath returns the very path handed to openPath, and an empty string for a null handle.
    QCOMPARE(tty.portPath(handle), devicePath);
    QCOMPARE(tty.portPath(nullptr), QString());
    tty.close(handle);
    ::close(master);
}

void TestAvrdudeCommand::argumentLists_data()
{
    QTest::addColumn<int>("dongleType");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("arguments");

    // Second generation uses usbasp on "usb" and ignores the given port; third generation, running
    // or in its bootloader, uses arduino at 57600 baud on the given port. The file is always
    // written as "flash:w:<path>:i".
    QTest::newRow("second generation over USB")
        << int(DongleV2) << "C:/fw/ravix_dongle_2.hex"
        << "/dev/ttyUSB0"
        << QStringList { "-p", "m16", "-c", "usbasp", "-P", "usb", "-U",
               "flash:w:C:/fw/ravix_dongle_2.hex:i" };
    QTest::newRow("third generation on a device path")
        << int(DongleV3) << "/home/tech/ravix_dongle_3_v2.30.hex"
        << "/dev/ttyUSB0"
        << QStringList { "-p", "m324p", "-c", "arduino", "-b", "57600", "-P", "/dev/ttyUSB0", "-U",
               "flash:w:/home/tech/ravix_dongle_3_v2.30.hex:i" };
    QTest::newRow("third generation in its bootloader")
        << int(DongleV3Boot) << "/fw/ravix_dongle_3.hex"
        << "COM5"
        << QStringList { "-p", "m324p", "-c", "arduino", "-b", "57600", "-P", "COM5", "-U",
               "flash:w:/fw/ravix_dongle_3.hex:i" };
    // Shell characters are plain characters of one argument.
    const QString awkward = "/home/my fw/\"new\" $(reboot); ravix_dongle_3 'b'.hex";
    // Spaces, quotes, $( ), ; and quotes in the port stay inside single list entries, untouched:
    // the list is not a shell line, so nothing is escaped here.
    QTest::newRow("spaces, quotes and shell characters")
        << int(DongleV3) << awkward << "/dev/serial/by-id/usb-Ravix Dongle \"v3\""
        << QStringList { "-p", "m324p", "-c", "arduino", "-b", "57600", "-P",
               "/dev/serial/by-id/usb-Ravix Dongle \"v3\"", "-U", "flash:w:" + awkward + ":i" };
}

void TestAvrdudeCommand::argumentLists()
{
    QFETCH(int, dongleType);
    QFETCH(QString, path);
    QFETCH(QString, port);
    QFETCH(QStringList, arguments);
    QCOMPARE(avrdudeArguments(dongleType, path, port), arguments);
}

void TestAvrdudeCommand::commandLineForTheLog_data()
{
    QTest::addColumn<int>("dongleType");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("line");
    // Only the log line quotes: the hex path is wrapped in double quotes inside the -U argument,
    // and the line starts with the bare name "avrdude".
    QTest::newRow("third generation on COM5") << int(DongleV3) << "C:/fw/ravix_dongle_3_v2.30.hex"
                                              << "COM5"
                                              << "avrdude -p m324p -c arduino -b 57600 -P COM5 -U "
                                                 "flash:w:\"C:/fw/ravix_dongle_3_v2.30.hex\":i";
    QTest::newRow("second generation")
        << int(DongleV2) << "C:/fw/ravix_dongle_2.hex"
        << "COM5"
        << "avrdude -p m16 -c usbasp -P usb -U flash:w:\"C:/fw/ravix_dongle_2.hex\":i";
}

void TestAvrdudeCommand::commandLineForTheLog()
{
    QFETCH(int, dongleType);
    QFETCH(QString, path);
    QFETCH(QString, port);
    QFETCH(QString, line);
    QCOMPARE(avrdudeCommandLine(dongleType, path, port), line);
}

void TestAvrdudeCommand::programFromToolFolderElsePath()
{
    QTemporaryDir dir;
    const QString toolDirectory = dir.filePath("start/avrdude");
    const QString pathDirectory = dir.filePath("bin");
    // PATH is narrowed to a folder inside the temporary directory, so an avrdude installed on the
    // machine cannot be found; the old value is put back at the end.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(pathDirectory));

    // The tool folder is the "avrdude" folder under the given start folder.
    QCOMPARE(avrdudeToolDirectory(dir.filePath("start/")), toolDirectory);
    // With no program in either place the result is an empty string.
    QCOMPARE(avrdudeProgram(toolDirectory), QString()); // neither

    QVERIFY(AvrdudeStandIn(pathDirectory).install(0));
    // With a program only on PATH that one is found; once the tool folder also holds one, the tool
    // folder's program wins.
    QCOMPARE(avrdudeProgram(toolDirectory), AvrdudeStandIn(pathDirectory).program());

    QVERIFY(AvrdudeStandIn(toolDirectory).install(0));
    QCOMPARE(avrdudeProgram(toolDirectory), AvrdudeStandIn(toolDirectory).program());
    qputenv("PATH", savedPath);
}

// The tool folder's name holds a space and the hex path holds backquotes, $HOME and a semicolon; a
// shell between runner and programmer would expand or split these, so the recorded arguments would
// differ from the list. Paths are compared after canonicalPath because pwd may spell the same
// folder differently, for example through a symbolic link.
void TestAvrdudeCommand::runnerPassesArgumentsUnchangedInTheToolFolder()
{
    QTemporaryDir dir;
    const QString toolDirectory = dir.filePath("tool folder");
    const AvrdudeStandIn standIn(toolDirectory);
    QVERIFY(standIn.install(0));
    const QString awkward = dir.filePath("my fw/\"new\" `id` $HOME; ravix_dongle_3.hex");
    const QStringList arguments = avrdudeArguments(DongleV3, awkward, "/dev/tty USB0");

    // The braces build the command as program, argument list and working directory.
    const AvrdudeOutcome outcome = runToEnd({ standIn.program(), arguments, toolDirectory });
    QCOMPARE(outcome.status, AvrdudeOutcome::Finished);
    QCOMPARE(standIn.arguments(), arguments);
    QCOMPARE(QDir(standIn.workingDirectory()).canonicalPath(), QDir(toolDirectory).canonicalPath());
}

void TestAvrdudeCommand::runnerReportsExitStatusAndOutput()
{
    QTemporaryDir dir;
    const AvrdudeStandIn standIn(dir.path());
    QVERIFY(standIn.install(1, "avrdude: stk500_recv(): programmer is not responding\nlast"));

    const AvrdudeOutcome outcome = runToEnd({ standIn.program(), {}, dir.path() });
    QCOMPARE(outcome.status, AvrdudeOutcome::Finished);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.output,
        QStringList({ "avrdude: stk500_recv(): programmer is not responding", "last" }));
}

void TestAvrdudeCommand::runnerWithoutProgram()
{
    QTemporaryDir dir;
    AvrdudeRunner runner;
    // An empty program name is refused by start itself.
    QVERIFY(!runner.start({ QString(), {}, dir.path() }));
    // A file that cannot be executed.
    QFile notExecutable(dir.filePath("avrdude"));
    QVERIFY(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    // An existing file without the execute permission ends with status FailedToStart.
    QCOMPARE(runToEnd({ notExecutable.fileName(), {}, dir.path() }).status,
        AvrdudeOutcome::FailedToStart);
}

void TestAvrdudeCommand::runnerStopsAHungProgrammer()
{
    QTemporaryDir dir;
    const AvrdudeStandIn standIn(dir.path());
    QVERIFY(standIn.install(0, QByteArray(), true)); // waits for a release that never comes

    // The script may wait up to ten seconds for a release that never comes, while the runner's
    // limit is 300 ms, so the runner must stop it and report TimedOut.
    const AvrdudeOutcome outcome = runToEnd({ standIn.program(), {}, dir.path() }, 300);
    QCOMPARE(outcome.status, AvrdudeOutcome::TimedOut);
}

namespace {
// True once the process is gone or only its zombie is left.
bool processEnded(qint64 pid)
{
    // A missing stat file, as for a process that is gone or for pid 0 from an unreadable pid file,
    // counts as ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The process name sits in parentheses and may itself hold ')' or spaces, so the last ')'
    // marks its end; the state letter follows ") ". For "1234 (sh) Z 1 ..." the letter two places
    // after ')' is "Z", a zombie.
    const int afterName = text.lastIndexOf(')');
    return afterName < 0 || text.mid(afterName + 2, 1) == "Z";
}

qint64 pidIn(const QString &path)
{
    QFile file(path);
    // The shell's echo ends the pid with a newline, which trimmed removes; an absent or unreadable
    // file gives 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}
} // namespace

void TestAvrdudeCommand::runnerEndsTheWholeGroup_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("time limit") << false;
    QTest::newRow("cancel") << true;
}

// A programmer that forks a helper and hangs: the time limit or a cancel ends
// both, not only the direct child.
void TestAvrdudeCommand::runnerEndsTheWholeGroup()
{
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    const AvrdudeStandIn standIn(dir.path());
    const QString helperPid = standIn.path("helper.pid");
    const QString ownPid = standIn.path("own.pid");
    // The script starts "sleep 300" in the background, writes its pid ($!) and its own pid ($$),
    // then loops forever, so only a signal can end it and the helper would outlive a kill of the
    // script alone.
    QVERIFY(standIn.installScript("#!/bin/sh\nsleep 300 &\necho $! > "
        + AvrdudeStandIn::quoted(helperPid) + "\necho $$ > " + AvrdudeStandIn::quoted(ownPid)
        + "\nwhile :; do sleep 1; done\n"));

    // With cancel the limit is a minute, far past the ten-second wait below, so only cancel can
    // end the run; otherwise the 500 ms limit ends it.
    AvrdudeRunner runner(cancel ? 60000 : 500);
    QSignalSpy finished(&runner, &AvrdudeRunner::finished);
    QVERIFY(runner.start({ standIn.program(), {}, dir.path() }));
    // The pid files appear only once the script has run that far; QTRY_VERIFY polls until both
    // hold a number.
    QTRY_VERIFY(pidIn(helperPid) > 0 && pidIn(ownPid) > 0);
    // The runner's process group equals the script's own pid, so the script leads its group and
    // the background helper it forks belongs to the same group.
    QCOMPARE(runner.processGroup(), pidIn(ownPid));
    if (cancel)
        runner.cancel();
    QVERIFY(finished.wait(10000));
    const auto outcome = finished.first().first().value<AvrdudeOutcome>();
    QCOMPARE(outcome.status, cancel ? AvrdudeOutcome::Cancelled : AvrdudeOutcome::TimedOut);
    QVERIFY(!runner.isRunning());
    // Both the script and its helper must end, not only the direct child; a zombie left behind
    // counts as ended.
    QTRY_VERIFY(processEnded(pidIn(ownPid)));
    QTRY_VERIFY(processEnded(pidIn(helperPid)));
}

void TestAvrdudeCommand::runnerBoundsEndlessOutput_data()
{
    QTest::addColumn<QByteArray>("script");
    // One row floods many short lines; the other deletes every newline, so one line grows without
    // end and the per-line byte limit must hold too.
    QTest::newRow("endless lines") << QByteArray("#!/bin/sh\nexec yes 'avrdude: again'\n");
    QTest::newRow("one endless line")
        << QByteArray("#!/bin/sh\nyes 'avrdude: again' | tr -d '\\n'\n");
}

// A programmer that prints without end: memory and the log keep only the
// last lines, with a note of what was dropped.
void TestAvrdudeCommand::runnerBoundsEndlessOutput()
{
    QFETCH(QByteArray, script);
    QTemporaryDir dir;
    const AvrdudeStandIn standIn(dir.path());
    QVERIFY(standIn.installScript(script));

    // The handler is a lambda without captures, converted to a plain function pointer, so it
    // reaches the list only as a static; the list is cleared because it outlives each row.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    const AvrdudeOutcome outcome = runToEnd({ standIn.program(), {}, dir.path() }, 1500);
    // The previous handler is restored before the checks, so their messages no longer land in the
    // list.
    qInstallMessageHandler(previous);

    QCOMPARE(outcome.status, AvrdudeOutcome::TimedOut);
    // Exactly KeptLines lines stay in the outcome and droppedLines counts the ones let go.
    QCOMPARE(outcome.output.size(), AvrdudeRunner::KeptLines);
    QVERIFY(outcome.droppedLines > 0);
    for (const QString &line : outcome.output)
        QVERIFY(line.size() <= AvrdudeRunner::MaxLineBytes);
    // The first lines as they came, a note, the last lines and the end.
    QVERIFY2(logged.size() <= AvrdudeRunner::LiveLoggedLines + AvrdudeRunner::KeptLines + 10,
        qPrintable(QString::number(logged.size())));
    // However many lines are dropped, the note about them is logged once.
    QVERIFY(logged.filter("lines of output were dropped").size() == 1);
    // The last logged line reports exit code -1 for the programmer the time limit stopped.
    QCOMPARE(logged.last(), QString("AvrdudeRunner: run: exit code -1"));
}

void TestAvrdudeCommand::runnerShowsProgress()
{
    QTemporaryDir dir;
    const AvrdudeStandIn standIn(dir.path());
    // Without a terminal avrdude draws its bar one '#' at a time.
    QVERIFY(standIn.installScript("#!/bin/sh\nprintf 'avrdude: writing flash\\n\\nWriting | '\n"
                                  "i=0\nwhile [ $i -lt 50 ]; do printf '#'; i=$((i+1)); "
                                  "[ $i -eq 25 ] && sleep 0.3; done\n"
                                  "printf ' | 100%% 0.40s\\n'\n"));
    AvrdudeRunner runner;
    QSignalSpy progress(&runner, &AvrdudeRunner::progress);
    const AvrdudeOutcome outcome = runToEnd(runner, { standIn.program(), {}, dir.path() });
    QCOMPARE(outcome.status, AvrdudeOutcome::Finished);
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.last().at(0).toString(), QString("Writing"));
    QCOMPARE(progress.last().at(1).toInt(), 100);
    // The script's bar has 50 '#' marks, each worth 2%, with a 0.3 s pause after the 25th (50%),
    // so some signal must fall between 40 and 60 while the last one reads "Writing" at 100.
    bool halfway = false;
    for (const QList<QVariant> &step : progress)
        halfway = halfway || (step.at(1).toInt() >= 40 && step.at(1).toInt() <= 60);
    QVERIFY(halfway);
}

void TestAvrdudeCommand::resultMessages()
{
    // A finished run reports its exit status whether it is 0 or not; NotFound and TimedOut have
    // fixed messages.
    AvrdudeOutcome outcome;
    outcome.status = AvrdudeOutcome::Finished;
    outcome.exitCode = 0;
    QCOMPARE(avrdudeResultMessage(outcome), QString("AVRDUDE exit status: 0"));
    outcome.exitCode = 1;
    QCOMPARE(avrdudeResultMessage(outcome), QString("AVRDUDE exit status: 1"));
    outcome.status = AvrdudeOutcome::NotFound;
    QCOMPARE(avrdudeResultMessage(outcome), QString("AVRDUDE program not found!"));
    outcome.status = AvrdudeOutcome::TimedOut;
    QCOMPARE(
        avrdudeResultMessage(outcome), QString("AVRDUDE did not finish in time and was stopped!"));
}

void TestAvrdudeCommand::advice_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("startOfAdvice");

    // An empty startOfAdvice means no advice is expected, as after success or a cancel; otherwise
    // only the start of the advice is compared, so its wording may go on.
    const int finished = AvrdudeOutcome::Finished;
    QTest::newRow("success") << finished << 0 << "avrdude done.  Thank you." << QString();
    QTest::newRow("not found") << int(AvrdudeOutcome::NotFound) << -1 << ""
                               << "Install avrdude";
    QTest::newRow("cannot start") << int(AvrdudeOutcome::FailedToStart) << -1 << ""
                                  << "Install avrdude";
    QTest::newRow("port not permitted")
        << finished << 1
        << "avrdude: ser_open(): can't open device \"/dev/ttyUSB0\": Permission denied"
        << "You may not use the dongle's port";
    QTest::newRow("port missing")
        << finished << 1
        << "avrdude: ser_open(): can't open device \"/dev/ttyUSB0\": No such file or directory"
        << "The dongle's port is gone";
    // A timeout gives the hung advice whatever the output says.
    QTest::newRow("hung") << int(AvrdudeOutcome::TimedOut) << -1 << "avrdude: Version 7.1"
                          << "avrdude hung and was stopped";
    QTest::newRow("cancelled") << int(AvrdudeOutcome::Cancelled) << -1 << "" << QString();
    QTest::newRow("port busy") << finished << 1
                               << "avrdude: ser_open(): can't open device \"/dev/ttyUSB0\": "
                                  "Device or resource busy"
                               << "The dongle's port is busy";
    QTest::newRow("no answer") << finished << 1
                               << "avrdude: stk500_getsync() attempt 10 of 10: not in sync: "
                                  "resp=0x00"
                               << "The dongle's bootloader did not answer";
    // A usbasp that cannot be found gets the same advice as a bootloader that loses sync.
    QTest::newRow("usbasp missing")
        << finished << 1 << "avrdude: error: could not find USB device with vid=0x16c0 pid=0x5dc"
        << "The dongle's bootloader did not answer";
    QTest::newRow("signature mismatch")
        << finished << 1
        << "avrdude: Device signature = 0x1e9403\navrdude: Expected signature for ATmega324P "
           "is 1E 95 08"
        << "The dongle's microcontroller is not the expected one";
    // A failure no phrase places still says what to check.
    QTest::newRow("port cannot be set up")
        << finished << 1 << "avrdude: ser_open(): can't set attributes for device \"/dev/ttyUSB0\""
        << "avrdude could not write the dongle: check that the dongle is plugged in";
    QTest::newRow("unknown failure") << finished << 1 << "something else"
                                     << "avrdude could not write the dongle";
}

void TestAvrdudeCommand::advice()
{
    QFETCH(int, status);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, startOfAdvice);
    AvrdudeOutcome outcome;
    outcome.status = AvrdudeOutcome::Status(status);
    outcome.exitCode = exitCode;
    // The output is split into lines as the runner hands them over, so the signature row becomes
    // two lines.
    outcome.output = output.split('\n');
    const QString advice = avrdudeAdvice(outcome);
    // Where no advice is expected it must be an empty string, not just short.
    if (startOfAdvice.isEmpty())
        QCOMPARE(advice, QString());
    else
        QVERIFY2(advice.startsWith(startOfAdvice), qPrintable(advice));
}

// The test needs no GUI, only the core event loop that QSignalSpy::wait and QTRY_VERIFY spin.
QTEST_GUILESS_MAIN(TestAvrdudeCommand)
#include "tst_avrdudecommand.moc"

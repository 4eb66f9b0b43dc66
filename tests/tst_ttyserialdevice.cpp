// The termios serial layer of the third-generation dongle, over a real
// pseudo-terminal: the test holds the master side and plays the dongle.
#include "usbd/donglerequestframe.h"
#include "usbd/ttyserialdevice.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The description every open here asks for; with the port variable set it opens the forced
// pseudo-terminal, and without the variable no port matches, so missingPortKeepsTheOpenError
// expects DeviceNotFound.
const char *const Description = "Ravix Dongle v3";

// Reads exactly count bytes from the master side, waiting at most a second.
QByteArray readMaster(int master, int count)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    // The loop ends once count bytes are in or a second has passed in all; each poll waits at most
    // 100 ms, so the deadline is checked often. An empty or failed poll just tries again, and on
    // time-out the caller gets the short array to compare.
    while (bytes.size() < count && timer.elapsed() < 1000) {
        pollfd p { master, POLLIN, 100 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char chunk[64];
        // Never asks for more than is still missing, at most 64 bytes a read, so bytes past count
        // stay on the master for a later read.
        const ssize_t n = ::read(master, chunk, qMin<int>(count - bytes.size(), sizeof chunk));
        if (n > 0)
            bytes.append(chunk, static_cast<int>(n));
    }
    return bytes;
}
} // namespace

// Each test function gets a fresh pseudo-terminal from init(): the test keeps the master and plays
// the dongle on it. The slave path is forced on the device through the port environment variable.
// cleanup() closes any handle a test left in handle, then the master.
class TstTtySerialDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensTheForcedPortWithItsNumber();
    void requestFrameOutAndEightBytesBack();
    void readTimesOutWithWhatArrived();
    void purgeDropsWaitingBytes();
    void portIsOpenedExclusively();
    void hangUpIsAFailedStatus();
    void missingPortKeepsTheOpenError();
    void pseudoTerminalHasNoLowLatencyMode();
    void onlyTerminalsAreOpened_data();
    void onlyTerminalsAreOpened();
    void ownTerminalIsRefusedUntouched();
    void closePutsTheLineSettingsBack();

private:
    SerialHandle openDongle();

    // One device object for every test function; lastOpenError and lastOpenPath describe its
    // latest open attempt.
    TtySerialDevice serial;
    int master = -1;
    QString slavePath;
    // Tests store their handle here so cleanup() closes it even when a check fails midway; a test
    // that closes the handle itself sets this back to null.
    SerialHandle handle = nullptr;
};

void TstTtySerialDevice::init()
{
    // O_NOCTTY keeps the test process from taking the pty as its controlling terminal; grantpt and
    // unlockpt must both succeed before the slave can be opened.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QCOMPARE(grantpt(master), 0);
    QCOMPARE(unlockpt(master), 0);
    slavePath = QString::fromLocal8Bit(ptsname(master));
    qputenv(TtySerialDevice::PortEnvironmentVariable, slavePath.toLocal8Bit());
    handle = nullptr;
}

void TstTtySerialDevice::cleanup()
{
    if (handle)
        serial.close(handle);
    handle = nullptr;
    // hangUpIsAFailedStatus closes the master itself and sets -1, so it is not closed twice.
    if (master >= 0)
        ::close(master);
    master = -1;
    qunsetenv(TtySerialDevice::PortEnvironmentVariable);
}

SerialHandle TstTtySerialDevice::openDongle()
{
    // Same setup order as a real session: reset, 57600 baud, 100 ms time-outs. Only the open is
    // checked, and null comes back on failure so the caller's QVERIFY(handle) stops the test.
    SerialHandle opened = nullptr;
    if (serial.openByDescription(Description, &opened) != SerialStatus::Ok)
        return nullptr;
    serial.resetDevice(opened);
    serial.setBaudRate(opened, 57600);
    serial.setTimeouts(opened, 100, 100);
    return opened;
}

void TstTtySerialDevice::opensTheForcedPortWithItsNumber()
{
    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::Ok);
    QVERIFY(handle);
    // Starts at -2 so a call that leaves the number untouched fails the comparison.
    long number = -2;
    serial.getComPortNumber(handle, &number);
    // A pty slave path ends in its number, e.g. /dev/pts/3 gives 3.
    QCOMPARE(number, QFileInfo(slavePath).fileName().toLong());
    QCOMPARE(serial.resetDevice(handle), SerialStatus::Ok);
    QCOMPARE(serial.setBaudRate(handle, 57600), SerialStatus::Ok);
    // 12345 is no standard rate, so the device must refuse it.
    QVERIFY(serial.setBaudRate(handle, 12345) != SerialStatus::Ok);
    QCOMPARE(serial.lastOpenError(), 0);
}

void TstTtySerialDevice::requestFrameOutAndEightBytesBack()
{
    handle = openDongle();
    QVERIFY(handle);
    QCOMPARE(serial.purge(handle, SerialPurge::Receive | SerialPurge::Transmit), SerialStatus::Ok);

    // Request 30 (bulk slot read) from slot 300: byte 5 is 300 >> 7.
    const auto frame = DongleRequestFrame::encode(30, 0, 300);
    unsigned written = 0;
    QCOMPARE(serial.write(handle, frame.data(), 8, &written), SerialStatus::Ok);
    QCOMPARE(written, 8u);
    // 300 splits into 300 & 0x7f = 44 (0x2c) in byte 4 and 2 in byte 5; byte 1 holds the request
    // number 30 (0x1e).
    QCOMPARE(readMaster(master, 8), QByteArray::fromHex("001e00002c020000"));

    // The closing 0xff checks that a byte above 0x7f comes back unaltered.
    const QByteArray answer = QByteArray::fromHex("00010203040506ff");
    QCOMPARE(::write(master, answer.constData(), 8), ssize_t(8));
    unsigned rx = 0, tx = 0, events = 0;
    // Waits until the driver counts all 8 bytes, so the read below cannot return early with only
    // part of the answer.
    QTRY_VERIFY(serial.getStatus(handle, &rx, &tx, &events) == SerialStatus::Ok && rx == 8);

    char reply[8] = {};
    unsigned received = 0;
    QCOMPARE(serial.read(handle, reply, 8, &received), SerialStatus::Ok);
    QCOMPARE(received, 8u);
    QCOMPARE(QByteArray(reply, 8), answer);
}

void TstTtySerialDevice::readTimesOutWithWhatArrived()
{
    handle = openDongle();
    QVERIFY(handle);
    serial.setTimeouts(handle, 60, 60);

    char reply[8] = {};
    // Starts at 99 so the check below proves the call sets the count to 0.
    unsigned received = 99;
    QElapsedTimer timer;
    timer.start();
    // Nothing answers: the call returns after its time-out with no bytes.
    QCOMPARE(serial.read(handle, reply, 8, &received), SerialStatus::Ok);
    // 55 rather than 60 leaves room for timer granularity.
    QVERIFY(timer.elapsed() >= 55);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(received, 0u);

    // A short answer is handed over as far as it came.
    QCOMPARE(::write(master, "\x01\x02\x03", 3), ssize_t(3));
    QCOMPARE(serial.read(handle, reply, 8, &received), SerialStatus::Ok);
    QCOMPARE(received, 3u);
    QCOMPARE(QByteArray(reply, 3), QByteArray("\x01\x02\x03"));
}

void TstTtySerialDevice::purgeDropsWaitingBytes()
{
    handle = openDongle();
    QVERIFY(handle);
    QCOMPARE(::write(master, "stale", 5), ssize_t(5));
    unsigned rx = 0, tx = 0, events = 0;
    // The bytes must be counted before the purge; otherwise the purge could run before they arrive
    // and the check would pass without proving anything.
    QTRY_VERIFY(serial.getStatus(handle, &rx, &tx, &events) == SerialStatus::Ok && rx == 5);
    QCOMPARE(serial.purge(handle, SerialPurge::Receive), SerialStatus::Ok);
    QCOMPARE(serial.getStatus(handle, &rx, &tx, &events), SerialStatus::Ok);
    QCOMPARE(rx, 0u);
}

void TstTtySerialDevice::portIsOpenedExclusively()
{
    handle = openDongle();
    QVERIFY(handle);
    SerialHandle second = nullptr;
    QCOMPARE(serial.openByDescription(Description, &second), SerialStatus::DeviceNotOpened);
    QCOMPARE(serial.lastOpenError(), EBUSY);
    // The failed attempt names the busy port, which is the one the first handle holds.
    QCOMPARE(serial.lastOpenPath(), serial.portPath(handle));

    // Closing releases the port for the next scan.
    QCOMPARE(serial.close(handle), SerialStatus::Ok);
    handle = nullptr;
    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::Ok);
    QCOMPARE(serial.lastOpenError(), 0);
}

void TstTtySerialDevice::hangUpIsAFailedStatus()
{
    handle = openDongle();
    QVERIFY(handle);
    unsigned rx = 0, tx = 0, events = 0;
    QCOMPARE(serial.getStatus(handle, &rx, &tx, &events), SerialStatus::Ok);

    ::close(master);
    // Marked closed so cleanup() does not close it again.
    master = -1;
    QVERIFY(serial.getStatus(handle, &rx, &tx, &events) != SerialStatus::Ok);
    char reply[8];
    unsigned received = 0;
    QVERIFY(serial.read(handle, reply, 8, &received) != SerialStatus::Ok);
}

void TstTtySerialDevice::missingPortKeepsTheOpenError()
{
    qputenv(TtySerialDevice::PortEnvironmentVariable, "/dev/ravix-no-such-port");
    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::DeviceNotOpened);
    QCOMPARE(handle, nullptr);
    // The error and path of a failed open stay readable for the caller.
    QCOMPARE(serial.lastOpenError(), ENOENT);
    QCOMPARE(serial.lastOpenPath(), QStringLiteral("/dev/ravix-no-such-port"));

    // Without the variable only a port with the dongle's description is opened.
    qunsetenv(TtySerialDevice::PortEnvironmentVariable);
    // A scan without the variable finds no port with this description, and both error and path are
    // cleared.
    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::DeviceNotFound);
    QCOMPARE(serial.lastOpenError(), 0);
    QCOMPARE(serial.lastOpenPath(), QString());
}

void TstTtySerialDevice::pseudoTerminalHasNoLowLatencyMode()
{
    // The pty driver has no serial settings: the request says so and nothing fails.
    const int fd = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QVERIFY(!TtySerialDevice::requestLowLatency(fd));
    ::close(fd);

    // Opening the port makes the same request and still succeeds.
    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::Ok);
    QCOMPARE(serial.lastOpenError(), 0);
}

void TstTtySerialDevice::onlyTerminalsAreOpened_data()
{
    QTest::addColumn<QString>("path");
    // /dev/null is a character device but no terminal; the regular file is this test's own source,
    // found by QFINDTESTDATA.
    QTest::newRow("character device, no terminal") << QStringLiteral("/dev/null");
    QTest::newRow("regular file") << QFINDTESTDATA("tst_ttyserialdevice.cpp");
}

void TstTtySerialDevice::onlyTerminalsAreOpened()
{
    QFETCH(QString, path);
    QVERIFY(QFileInfo::exists(path));
    qputenv(TtySerialDevice::PortEnvironmentVariable, path.toLocal8Bit());
    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::DeviceNotOpened);
    QCOMPARE(handle, nullptr);
    // Both kinds are refused as not terminals, before any line settings are touched.
    QCOMPARE(serial.lastOpenError(), ENOTTY);
}

namespace {
// Compares the flag words, every control character and both speeds; other termios fields are not
// compared.
bool sameLine(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc)
        && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// In a child that has the pty as its controlling terminal: the terminal is
// refused by both its names and its settings are left as they were. Exit
// code 0 when so, else the number of the failed check.
int checkOwnTerminalRefused(const QByteArray &slavePath)
{
    // setsid leaves the child with no controlling terminal, so TIOCSCTTY can make the pty its own;
    // codes 10 to 12 mark these setup failures, apart from the check numbers 1 to 6.
    if (::setsid() < 0)
        return 10;
    const int terminal = ::open(slavePath.constData(), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)
        return 11;
    termios before {};
    if (tcgetattr(terminal, &before) != 0)
        return 12;
    TtySerialDevice serial;
    SerialHandle handle = nullptr;
    int check = 0;
    // /dev/tty names the controlling terminal, here the same pty under another name; checks 1 to 3
    // cover it, 4 to 6 the slave path.
    for (const char *path : { "/dev/tty", slavePath.constData() }) {
        ++check;
        if (serial.openPath(QString::fromLocal8Bit(path), &handle) != SerialStatus::DeviceNotOpened)
            return check;
        ++check;
        if (serial.lastOpenError() != ENOTTY)
            return check;
        termios after {};
        ++check;
        // Unchanged settings after each refusal show that the open did not apply its own line
        // settings.
        if (tcgetattr(terminal, &after) != 0 || !sameLine(before, after))
            return check;
    }
    return 0;
}
} // namespace

void TstTtySerialDevice::ownTerminalIsRefusedUntouched()
{
    const QByteArray path = slavePath.toLocal8Bit();
    // The session and controlling terminal change in a child, so the test process keeps its own;
    // _exit ends the child without running the parent's exit handlers.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(checkOwnTerminalRefused(path));
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // A nonzero exit code is the number of the failed check.
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TstTtySerialDevice::closePutsTheLineSettingsBack()
{
    // A port left in canonical mode at 9600 baud with hang-up on close.
    const int fd = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios before {};
    QCOMPARE(tcgetattr(fd, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    before.c_cflag |= HUPCL;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    QCOMPARE(tcsetattr(fd, TCSANOW, &before), 0);
    // Read back so before holds what the driver kept, not what was asked for.
    QCOMPARE(tcgetattr(fd, &before), 0);

    QCOMPARE(serial.openByDescription(Description, &handle), SerialStatus::Ok);
    termios open {};
    QCOMPARE(tcgetattr(fd, &open), 0);
    // Opening switches to raw input, clears hang-up on close and sets 57600 baud.
    QCOMPARE(open.c_lflag & (ICANON | ECHO), tcflag_t(0));
    QCOMPARE(open.c_cflag & HUPCL, tcflag_t(0));
    QCOMPARE(cfgetospeed(&open), speed_t(B57600));

    QCOMPARE(serial.close(handle), SerialStatus::Ok);
    handle = nullptr;
    termios after {};
    QCOMPARE(tcgetattr(fd, &after), 0);
    // Everything as it was, except that closing must never drop DTR and RTS.
    QCOMPARE(after.c_cflag & HUPCL, tcflag_t(0));
    // With HUPCL set back, the remaining comparison covers every other setting.
    after.c_cflag |= HUPCL;
    QVERIFY(sameLine(before, after));
    ::close(fd);
}

// The tests use no widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(TstTtySerialDevice)
#include "tst_ttyserialdevice.moc"

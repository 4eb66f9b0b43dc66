// Usbd over the real termios layer: a pseudo-terminal named by RAVIX_DONGLE_PORT
// stands in for a third-generation dongle, answered by a small responder thread.
#include "tst_usbd_bench.h"

#include "usbd/donglerequestframe.h"
#include "usbd/requestcode.h"
#include "usbd/ttyserialdevice.h"

#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

namespace {
// Answers 8-byte request frames as a v3 dongle in normal mode: firmware 3.4.120,
// bootloader 1.1.0, hardware 2, no unit behind it. The sign-on probe is ignored.
class PtyDongle
{
public:
    // worker is declared last, so fd, running, mutex and seen are initialised before the thread
    // starts here.
    explicit PtyDongle(int master) : fd(master), worker([this] { run(); }) { }
    // Joins the thread before the members it uses are destroyed.
    ~PtyDongle() { stop(); }

    // Returns within about one poll timeout; a second call finds the thread no longer joinable and
    // does nothing.
    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    // A copy is taken under the lock because the worker appends from its own thread.
    QList<int> requests() const
    {
        QMutexLocker locker(&mutex);
        return seen;
    }

private:
    void run()
    {
        QByteArray pending;
        while (running) {
            pollfd p { fd, POLLIN, 0 };
            // The 20 ms timeout makes the loop recheck running even when nothing arrives.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char chunk[64];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            pending.append(chunk, int(n));
            // The two-byte probe is dropped only when it heads the buffer; everything else is
            // taken as frames.
            if (pending.startsWith("\x31\x20"))
                pending.remove(0, 2);
            // A partial frame stays in pending for the next read; byte 1 of each frame is the
            // request code.
            while (pending.size() >= DongleRequestFrame::Size) {
                answer(quint8(pending[1]));
                pending.remove(0, DongleRequestFrame::Size);
            }
        }
    }

    void answer(int request)
    {
        {
            QMutexLocker locker(&mutex);
            // Recorded before the reply is written, so once Usbd has its answer the request
            // already shows in requests().
            seen.append(request);
        }
        // Requests other than the three version queries get eight zero bytes.
        QByteArray reply(8, '\0');
        if (request == RequestCode::GetDongleVersion)
            reply = QByteArray::fromHex("0003040078000000");
        else if (request == RequestCode::GetDongleBootloaderVersion)
            reply = QByteArray::fromHex("0001010000000000");
        else if (request == RequestCode::GetDongleHardwareVersion)
            reply = QByteArray::fromHex("0002000000000000");
        if (::write(fd, reply.constData(), 8) != 8)
            qWarning("pty dongle: answer lost");
    }

    int fd;
    std::atomic<bool> running { true };
    mutable QMutex mutex;
    QList<int> seen;
    std::thread worker;
};
} // namespace

class TstUsbdPtyDongle : public QObject
{
    Q_OBJECT

private slots:
    void attachSuperviseAndDetach();
};

void TstUsbdPtyDongle::attachSuperviseAndDetach()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QCOMPARE(grantpt(master), 0);
    QCOMPARE(unlockpt(master), 0);
    // ptsname gives the slave path, which the serial layer opens through the environment variable.
    const QByteArray path = ptsname(master);
    qputenv(TtySerialDevice::PortEnvironmentVariable, path);

    VirtualClock clock;
    SimUsbHost usbHost(&clock);
    TtySerialDevice serial;
    auto dongle = std::make_unique<PtyDongle>(master);
    LogCapture log;
    {
        Usbd usbd(&usbHost, &serial, &clock);
        QCOMPARE(usbd.usbDongleType, int(DongleV3));
        // The port number is the trailing number of the slave path, for example /dev/pts/4 gives
        // 4.
        QCOMPARE(usbd.comPortNumber, QByteArray(path).mid(path.lastIndexOf('/') + 1).toInt());
        QCOMPARE(usbd.dongleVersionMajor, 3);
        QCOMPARE(usbd.dongleVersionMinor, 4);
        QCOMPARE(usbd.dongleVersionBuild, 120);
        QCOMPARE(usbd.bootloaderVersionMinor, 1);
        QCOMPARE(usbd.dongleHardwareVersion, 2);
        QVERIFY(log.contains(QStringLiteral("Usbd: scanUSB: Dongle v3 has been attached")));
        QVERIFY(log.contains(QStringLiteral("Usbd: scanUSB: Baudrate set to 57600")));

        // Supervision: presence on every pass, the unit asked on the fifth.
        clock.advance(2000);
        QCOMPARE(dongle->requests(),
            QList<int>({ RequestCode::GetDongleVersion, RequestCode::GetDongleBootloaderVersion,
                RequestCode::GetDongleHardwareVersion, RequestCode::DmxOff,
                RequestCode::GetRavixInfo }));
        // GetRavixInfo got an all-zero reply, so no unit counts as attached.
        QVERIFY(!usbd.isUnitAttached());

        // The other end goes away: a detach, then rescans.
        dongle->stop();
        ::close(master);
        clock.advance(300);
        QCOMPARE(usbd.usbDongleType, int(DongleNone));
        QVERIFY(log.contains(QStringLiteral("Usbd: checkUSBDevice: Dongle has been detached")));
        // Scanning goes on after the detach; the test expects at least three scans within 1000 ms
        // and a failed port open.
        clock.advance(1000);
        QVERIFY(log.count(QStringLiteral("Usbd: scanUSB: ProcessId:")) >= 3);
        QVERIFY(usbd.serialOpenError() != 0);
    }
    qunsetenv(TtySerialDevice::PortEnvironmentVariable);
}

QTEST_GUILESS_MAIN(TstUsbdPtyDongle)
#include "tst_usbd_ptydongle.moc"

// A dongle that is present but refuses to open: the dongle link reports it
// once per plug-in, and the window's message list says which dongle and what
// to do about it.
#include "support/windowbench.h"
#include "tst_usbd_bench.h"
#include "usbd/dongletype.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using Generation = SimDongle::Generation;
Q_DECLARE_METATYPE(Generation)

namespace {
// Long enough for several discovery passes.
constexpr qint64 ScansMs = 3000;

const QString V3Name = QStringLiteral("Ravix Dongle v3");
const QString V2Name = QStringLiteral("Ravix Dongle v2 (USB 16C0:05DC)");
const QString V1Name = QStringLiteral("Ravix Dongle v1 (USB 16C0:05E1)");

QString permissionText(const QString &device, const QString &group)
{
    return QStringLiteral("No permission to use the %1. Install the dongle's udev rules "
                          "(60-ravix-dongle.rules, part of the program's package), or join the "
                          "group \"%2\" and log in again; then plug the dongle in again.")
        .arg(device, group);
}

QString busyText(const QString &device)
{
    return QStringLiteral("The %1 is in use by another program. Close that program; the dongle "
                          "is opened as soon as it is free.")
        .arg(device);
}

// The status lines that name the dongle.
QStringList linesAbout(const WindowBench &bench, const QString &device)
{
    return bench.statusLines().filter(device);
}
} // namespace

class TstAccessMessage : public QObject
{
    Q_OBJECT

private slots:
    void refusedDongleIsReportedOncePerPlugIn_data();
    void refusedDongleIsReportedOncePerPlugIn();
    void windowSaysWhatToDo_data();
    void windowSaysWhatToDo();
};

void TstAccessMessage::refusedDongleIsReportedOncePerPlugIn_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("dongleType");
    QTest::addColumn<bool>("reported");

    QTest::newRow("serial, no permission")
        << Generation::V3 << EACCES << V3Name << int(DongleV3) << true;
    QTest::newRow("serial, port busy")
        << Generation::V3 << EBUSY << V3Name << int(DongleV3) << true;
    QTest::newRow("serial, other failure")
        << Generation::V3 << EIO << V3Name << int(DongleV3) << true;
    QTest::newRow("usb v2, other failure")
        << Generation::V2 << EIO << V2Name << int(DongleV2) << true;
    QTest::newRow("usb v2, no permission")
        << Generation::V2 << EACCES << V2Name << int(DongleV2) << true;
    QTest::newRow("usb v1, not permitted")
        << Generation::V1Updater << EPERM << V1Name << int(DongleV1Updater) << true;
}

void TstAccessMessage::refusedDongleIsReportedOncePerPlugIn()
{
    QFETCH(Generation, generation);
    QFETCH(int, error);
    QFETCH(QString, device);
    QFETCH(int, dongleType);
    QFETCH(bool, reported);

    DongleBench bench;
    SimDongle *dongle = bench.addDongle(generation);
    dongle->setOpenRefused(true, error);
    Usbd &usbd = bench.start();
    QSignalSpy denied(&usbd, &Usbd::accessDenied);
    QSignalSpy openErrors(&usbd, &Usbd::errorEvent);

    bench.clock.advance(ScansMs);
    QVERIFY(!usbd.isDongleOpen());
    const int expected = reported ? 1 : 0;
    QCOMPARE(denied.count(), expected);
    if (reported)
        QCOMPARE(denied.first(), QVariantList({ device, dongleType, error }));

    // Later scans try the dongle again (a new device on the bus makes the
    // libusb walk run again) but say nothing new.
    const int serialOpens = bench.serialDevice.openCalls();
    const int usbOpenFailures = openErrors.count();
    bench.usbHost.addForeignDevice(0x1234, 0x0001);
    bench.clock.advance(ScansMs);
    if (generation == Generation::V3)
        QVERIFY(bench.serialDevice.openCalls() > serialOpens);
    else
        QVERIFY(openErrors.count() > usbOpenFailures);
    QCOMPARE(denied.count(), expected);

    // Unplugged and plugged in again, still refused: told again.
    dongle->unplug();
    bench.clock.advance(ScansMs);
    dongle->plug();
    bench.clock.advance(ScansMs);
    QCOMPARE(denied.count(), 2 * expected);

    // Once it may be opened, the next plug-in opens it without a word.
    dongle->unplug();
    bench.clock.advance(ScansMs);
    dongle->setOpenRefused(false);
    dongle->plug();
    QVERIFY(bench.openDongle());
    QCOMPARE(denied.count(), 2 * expected);
}

void TstAccessMessage::windowSaysWhatToDo_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");

    QTest::newRow("serial, no permission")
        << Generation::V3 << EACCES << V3Name << permissionText(V3Name, "dialout");
    QTest::newRow("usb, no permission")
        << Generation::V2 << EACCES << V2Name << permissionText(V2Name, "plugdev");
    QTest::newRow("serial, port busy") << Generation::V3 << EBUSY << V3Name << busyText(V3Name);
    QTest::newRow("serial, other failure")
        << Generation::V3 << EIO << V3Name
        << QStringLiteral("Cannot open the Ravix Dongle v3: input/output error.");
}

void TstAccessMessage::windowSaysWhatToDo()
{
    QFETCH(Generation, generation);
    QFETCH(int, error);
    QFETCH(QString, device);
    QFETCH(QString, message);

    WindowBench bench(generation);
    bench.dongle().setOpenRefused(true, error);
    // The serial dongle is refused during the link's construction, before the
    // window is connected; the message must still reach it.
    bench.start();
    bench.advance(ScansMs);
    QCOMPARE(linesAbout(bench, device), QStringList({ message }));

    bench.advance(ScansMs);
    QCOMPARE(linesAbout(bench, device).size(), 1);

    bench.dongle().unplug();
    bench.advance(ScansMs);
    bench.dongle().plug();
    bench.advance(ScansMs);
    QCOMPARE(linesAbout(bench, device), QStringList({ message, message }));
}

QTEST_MAIN(TstAccessMessage)
#include "tst_access_message.moc"

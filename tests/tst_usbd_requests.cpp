// Dongle control requests on both carriages: the serial request frame on the
// wire, the libusb arguments, the error tags and the effects of failures.
#include "tst_usbd_bench.h"

#include "usbd/requestcode.h"

#include <QSignalSpy>
#include <QtTest>

using Generation = SimDongle::Generation;
using UsbdOperation = std::function<int(Usbd &)>;
// Registers the std::function type so QTest can carry operations in a data column.
Q_DECLARE_METATYPE(UsbdOperation)

class TstUsbdRequests : public QObject
{
    Q_OBJECT

private slots:
    void serialRequestFrameOnTheWire_data();
    void serialRequestFrameOnTheWire();
    void libUsbRequestCarriesDataAAndB();
    void nothingIsSentWithoutADongleOrToItsBootloader();
    void unitInfoAnswers_data();
    void unitInfoAnswers();
    void failedRequestsReportTheirTag_data();
    void failedRequestsReportTheirTag();
    void failedSerialRequestReportsFailure();
    void failedVersionRequestKeepsTheDongle();
    void rebootLogsSuccessOnlyWhenItWorked();
    void closingForgetsTheDongle();
    void destructorRebootsTheDongle();
};

void TstUsbdRequests::serialRequestFrameOnTheWire_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("dataA");
    QTest::addColumn<int>("dataB");
    QTest::addColumn<QByteArray>("wire");
    // byte: 0 unused, 1 request, 2/3 dataA low/high, 4 dataB low, 5 dataB >> 7, 6/7 unused
    QTest::newRow("slot 300") << 1 << 0x55 << 300 << QByteArray::fromHex("000155002c020000");
    // 133 = 0x85: low byte 0x85, 133 >> 7 = 1.
    QTest::newRow("slot 133") << 30 << 0 << 133 << QByteArray::fromHex("001e000085010000");
    // 127 fits in seven bits, so byte 5 is 0.
    QTest::newRow("slot 127") << 2 << 0 << 127 << QByteArray::fromHex("000200007f000000");
    // 0x1234 goes out low byte first: 34 12.
    QTest::newRow("dataA 16 bits") << 21 << 0x1234 << 3 << QByteArray::fromHex("0015341203000000");
    // Only the low byte of the request, 0x40 of 0x140, reaches the wire.
    QTest::newRow("request low byte") << 0x140 << 0 << 0 << QByteArray::fromHex("0040000000000000");
}

void TstUsbdRequests::serialRequestFrameOnTheWire()
{
    QFETCH(int, request);
    QFETCH(int, dataA);
    QFETCH(int, dataB);
    QFETCH(QByteArray, wire);

    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    QCOMPARE(usbd.usbDongleType, int(DongleV3));
    // Clears the startup traffic so exactly one frame is left to inspect.
    v3->clearRequests();

    char reply[8] = {};
    // The 1000 passed here does not become the port timeout: both directions stay at 100 ms, as
    // checked below.
    QCOMPARE(usbd.usbSimpleRequest(request, reply, 1000, dataA, dataB), 0);
    const QList<SimRequest> log = v3->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().wire.toHex(), wire.toHex());
    QCOMPARE(bench.serialDevice.readTimeoutMs(), 100u);
    QCOMPARE(bench.serialDevice.writeTimeoutMs(), 100u);
}

void TstUsbdRequests::libUsbRequestCarriesDataAAndB()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    v2->clearRequests();

    // setDmxSlot takes slot then value, but sends the value as dataA and the slot as dataB.
    usbd.setDmxSlot(300, 0x55);
    // getDongleBufferSlot takes buffer then slot; the slot travels as dataA and the buffer as
    // dataB.
    usbd.getDongleBufferSlot(2, 7);
    const QList<SimRequest> log = v2->requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].request, RequestCode::SetDmxSlot);
    QCOMPARE(log[0].dataA, 0x55);
    QCOMPARE(log[0].dataB, 300);
    QCOMPARE(log[1].request, RequestCode::GetDongleBufferSlot);
    QCOMPARE(log[1].dataA, 7); // slot
    QCOMPARE(log[1].dataB, 2); // buffer
    // The simulated dongle applied the write to its output buffer at slot 300.
    QCOMPARE(v2->outputBuffer().at(300), char(0x55));
}

void TstUsbdRequests::nothingIsSentWithoutADongleOrToItsBootloader()
{
    {
        DongleBench bench;
        Usbd &usbd = bench.start();
        char reply[8];
        // Filled with 0xAA so any write to the reply would show.
        std::fill(std::begin(reply), std::end(reply), char(0xAA));
        // With no dongle the request returns 0 and leaves the reply untouched.
        QCOMPARE(usbd.usbSimpleRequest(RequestCode::GetDongleVersion, reply, 1000), 0);
        QCOMPARE(QByteArray(reply, 8), QByteArray(8, char(0xAA)));
    }
    {
        DongleBench bench;
        SimDongle *v3 = bench.addDongle(Generation::V3);
        v3->setMode(SimDongle::Mode::Bootloader);
        Usbd &usbd = bench.start();
        // A v3 in bootloader mode is recognised as DongleV3Boot.
        QCOMPARE(usbd.usbDongleType, int(DongleV3Boot));
        v3->clearRequests();
        char reply[8];
        std::fill(std::begin(reply), std::end(reply), char(0xAA));
        // A request to the bootloader also returns 0 without sending anything or writing the
        // reply.
        QCOMPARE(usbd.usbSimpleRequest(RequestCode::GetRavixInfo, reply, 1000), 0);
        QCOMPARE(QByteArray(reply, 8), QByteArray(8, char(0xAA)));
        usbd.dmxOff();
        usbd.enterDongleBootloader();
        // dmxOff and enterDongleBootloader send nothing to a bootloader either.
        QVERIFY(v3->requests().isEmpty());
    }
}

void TstUsbdRequests::unitInfoAnswers_data()
{
    QTest::addColumn<int>("presentCode");
    QTest::addColumn<int>("interfaceState");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("state");
    QTest::newRow("normal") << 1 << 0 << true << "normal";
    QTest::newRow("broken") << 1 << 3 << true << "broken";
    // Only exactly 1 counts as a unit here.
    QTest::newRow("code 2") << 2 << 0 << false << "none";
}

void TstUsbdRequests::unitInfoAnswers()
{
    QFETCH(int, presentCode);
    QFETCH(int, interfaceState);
    QFETCH(bool, connected);
    QFETCH(QString, state);

    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    bench.cableUnit(v2);
    // The dongle reports these two codes for the unit cabled to it.
    v2->setUnitPresentCode(presentCode);
    v2->setInterfaceState(interfaceState);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    // Each ravixInfo carries the connected flag first and the state text second.
    QSignalSpy info(&usbd, &Usbd::ravixInfo);

    usbd.getRavixInfo();
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.first().at(0).toBool(), false); // DMX not started: no unit answers
    QCOMPARE(info.first().at(1).toString(), QStringLiteral("none"));

    // Starting DMX and letting 50 ms pass gives the unit time before the next query.
    usbd.initDongleDMX();
    bench.clock.advance(50);
    usbd.getRavixInfo();
    QCOMPARE(info.count(), 2);
    QCOMPARE(info.last().at(0).toBool(), connected);
    QCOMPARE(info.last().at(1).toString(), state);
    // Supervision counts any non-zero code as a unit.
    QVERIFY(bench.advanceUntil([&] { return usbd.isUnitAttached(); }, 3000));
}

void TstUsbdRequests::failedRequestsReportTheirTag_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<UsbdOperation>("operation");
    QTest::addColumn<int>("failureResult");

    // Wraps operations that return nothing so every row is called the same way and yields 0.
    auto call = [](std::function<void(Usbd &)> f) {
        return UsbdOperation([f](Usbd &u) {
            f(u);
            return 0;
        });
    };
    QTest::newRow("setDmxSlot") << 1 << "USBINTERACT1" << call([](Usbd &u) { u.setDmxSlot(3, 4); })
                                << 0;
    QTest::newRow("swapDmxOutBuffer")
        << 3 << "USBINTERACT2" << call([](Usbd &u) { u.swapDmxOutBuffer(); }) << 0;
    QTest::newRow("restoreDefaultBuffer")
        << 4 << "USBINTERACT3" << call([](Usbd &u) { u.restoreDefaultBuffer(); }) << 0;
    QTest::newRow("swapDmxInBuffer")
        << 5 << "USBINTERACT3" << call([](Usbd &u) { u.swapDmxInBuffer(); }) << 0;
    QTest::newRow("dmxOff") << 17 << "USBINTERACT3" << call([](Usbd &u) { u.dmxOff(); }) << 0;
    QTest::newRow("getRavixInfo") << 19 << "USBINTERACT1" << call([](Usbd &u) { u.getRavixInfo(); })
                                  << 0;
    QTest::newRow("initDongleDMX")
        << 20 << "USBINTERACT3" << call([](Usbd &u) { u.initDongleDMX(); }) << 0;
    // Operations that return a value give -1 when their request fails.
    QTest::newRow("getDongleBufferSlot")
        << 21 << "USBINTERACT1"
        << UsbdOperation([](Usbd &u) { return u.getDongleBufferSlot(0, 1); }) << -1;
    QTest::newRow("rebootDongle") << 23 << "USBINTERACT2" << call([](Usbd &u) { u.rebootDongle(); })
                                  << 0;
    QTest::newRow("enterUpdaterMode")
        << 25 << "USBINTERACT2" << UsbdOperation([](Usbd &u) { return u.enterUpdaterMode(); })
        << -1;
    QTest::newRow("serialDataFlushOutBuffer")
        << 26 << "USBINTERACT2" << call([](Usbd &u) { u.serialDataFlushOutBuffer(); }) << 0;
    QTest::newRow("serialDataFlushInBuffer")
        << 27 << "USBINTERACT2" << call([](Usbd &u) { u.serialDataFlushInBuffer(); }) << 0;
    QTest::newRow("getDongleHardwareVersion")
        << 28 << "USBINTERACT1"
        << UsbdOperation([](Usbd &u) { return u.getDongleHardwareVersion(); }) << -1;
    QTest::newRow("enterDongleBootloader")
        << 64 << "USBINTERACT2" << call([](Usbd &u) { u.enterDongleBootloader(); }) << 0;
    QTest::newRow("serialDataIn") << 24 << "Usbd::SerialDataIn"
                                  << UsbdOperation([](Usbd &u) { return u.serialDataIn(); }) << -1;
}

void TstUsbdRequests::failedRequestsReportTheirTag()
{
    QFETCH(int, code);
    QFETCH(QString, tag);
    QFETCH(UsbdOperation, operation);
    QFETCH(int, failureResult);

    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    // A value other than -1 lets the last checks show that a failure does not reset the hardware
    // version.
    v2->setHardwareVersion(6);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    // Read back after the open so the final comparison uses the value Usbd itself stored.
    const int hardware = usbd.dongleHardwareVersion;
    QCOMPARE(hardware, 6);
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    QSignalSpy deployed(&usbd, &Usbd::dmxDeployed);
    QSignalSpy info(&usbd, &Usbd::ravixInfo);
    LogCapture log;

    // Only the next request with this code fails, which is the one the operation sends.
    v2->failures().failCode(code, 1);
    QCOMPARE(operation(usbd), failureResult);
    QCOMPARE(errors.count(), 1);
    // The first signal argument is the tag, the second the error text.
    QCOMPARE(errors.first().at(0).toString(), tag);
    // The text is the USB layer's own error text.
    QCOMPARE(errors.first().at(1).toString(), bench.usbHost.errorText());
    QVERIFY(!errors.first().at(1).toString().isEmpty());
    QVERIFY(log.contains(QStringLiteral("Error  \"%1\"").arg(tag)));
    // A failed request emits neither dmxDeployed nor ravixInfo, and the dongle stays open as V2.
    QCOMPARE(deployed.count(), 0);
    QCOMPARE(info.count(), 0);
    QCOMPARE(usbd.dongleHardwareVersion, hardware);
    QCOMPARE(usbd.usbDongleType, int(DongleV2));
}

// On the serial carriage a lost answer is a failure; the error tag is the same.
void TstUsbdRequests::failedSerialRequestReportsFailure()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    LogCapture log;

    v3->failures().failCode(RequestCode::DmxOff, 1);
    char reply[8] = {};
    // The bare request returns -1 and logs on the serial path.
    QCOMPARE(usbd.usbSimpleRequest(RequestCode::DmxOff, reply, 1000), -1);
    QVERIFY(log.contains(QStringLiteral("Serial::request C")));
    QCOMPARE(errors.count(), 0); // the bare primitive reports through its result only

    v3->failures().failCode(RequestCode::GetDongleHardwareVersion, 1);
    // The wrapper turns the same kind of failure into -1 plus one errorEvent.
    QCOMPARE(usbd.getDongleHardwareVersion(), -1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("USBINTERACT1"));
}

void TstUsbdRequests::failedVersionRequestKeepsTheDongle()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    // Set before start so the version query sent while opening is the one that fails.
    v2->failures().failCode(RequestCode::GetDongleVersion, 1);
    Usbd &usbd = bench.start();
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    QVERIFY(bench.openDongle());

    // The dongle is still taken as V2 although its version is unknown.
    QCOMPARE(usbd.usbDongleType, int(DongleV2));
    QCOMPARE(usbd.dongleVersionMajor, -1);
    QCOMPARE(usbd.dongleVersionMinor, -1);
    QCOMPARE(usbd.dongleVersionBuild, -1);
    QCOMPARE(usbd.dongleHardwareVersion, -1);
    QCOMPARE(errors.count(), 1);
    // After the failed version query only DmxOff follows, so no hardware version query is sent and
    // that field stays -1 as well.
    QCOMPARE(vendorCodes(*v2), QList<int>({ RequestCode::GetDongleVersion, RequestCode::DmxOff }));
}

void TstUsbdRequests::rebootLogsSuccessOnlyWhenItWorked()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    LogCapture log;

    v2->failures().failCode(RequestCode::RebootDongle, 1);
    // The failed attempt logs its start but not the success line, and the dongle does not reboot.
    usbd.rebootDongle();
    QVERIFY(log.contains(QStringLiteral("Usbd: rebootDongle")));
    QVERIFY(!log.contains(QStringLiteral("Usbd: dongle rebooted")));
    QCOMPARE(v2->rebootCount(), 0);

    // The failure was one-shot, so this attempt succeeds.
    usbd.rebootDongle();
    QVERIFY(log.contains(QStringLiteral("Usbd: dongle rebooted")));
    QCOMPARE(v2->rebootCount(), 1);
}

void TstUsbdRequests::closingForgetsTheDongle()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    // Non-default bootloader values make the reset to 0 below visible.
    v2->setBootloaderVersion(1, 4, 9);
    v2->setHardwareVersion(2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QCOMPARE(usbd.bootloaderVersionMinor, 4);
    QSignalSpy shown(&usbd, &Usbd::showDongleVersion);

    usbd.closeUSBDevice();
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
    QCOMPARE(usbd.usbHandle, nullptr);
    QCOMPARE(bench.usbHost.openHandles(), 0);
    QCOMPARE(usbd.dongleVersionMajor, -1);
    QCOMPARE(usbd.dongleVersionMinor, -1);
    QCOMPARE(usbd.dongleVersionBuild, -1);
    // The bootloader fields go back to 0, not to -1 as the other version fields do.
    QCOMPARE(usbd.bootloaderVersionMajor, 0);
    QCOMPARE(usbd.bootloaderVersionMinor, 0);
    QCOMPARE(usbd.bootloaderVersionBuild, 0);
    QCOMPARE(usbd.dongleHardwareVersion, -1);
    QCOMPARE(usbd.comPortNumber, -1);
    // Closing emits showDongleVersion exactly once.
    QCOMPARE(shown.count(), 1);
    // With no dongle the supervision pass ends the chain.
    bench.clock.advance(1000);
    QCOMPARE(bench.clock.pendingTimers(), 0);
}

void TstUsbdRequests::destructorRebootsTheDongle()
{
    // For each generation in normal mode, destroying Usbd sends one reboot request and closes the
    // serial device.
    for (Generation generation : { Generation::V1Updater, Generation::V2, Generation::V3 }) {
        DongleBench bench;
        SimDongle *dongle = bench.addDongle(generation);
        bench.start();
        QVERIFY(bench.openDongle());
        // Resetting the pointer destroys Usbd.
        bench.usbd.reset();
        QCOMPARE(dongle->rebootCount(), 1);
        QCOMPARE(dongle->requestsWithCode(RequestCode::RebootDongle).size(), 1);
        QVERIFY(!bench.serialDevice.isOpen());
    }
    DongleBench bench;
    SimDongle *boot = bench.addDongle(Generation::V3);
    boot->setMode(SimDongle::Mode::Bootloader);
    bench.start();
    bench.usbd.reset();
    // A dongle in bootloader mode gets no reboot request, yet the serial device is closed all the
    // same.
    QVERIFY(boot->requestsWithCode(RequestCode::RebootDongle).isEmpty());
    QVERIFY(!bench.serialDevice.isOpen());
}

QTEST_GUILESS_MAIN(TstUsbdRequests)
#include "tst_usbd_requests.moc"

/*
 * Exercises the simulated dongle of a SimRig through the two host-side interfaces a program would
 * use. SimUsbHost mimics libusb 0.1 calls for the V1 and V2 generations, and SimSerialDevice is a
 * serial port for V3 that carries each request as an 8-byte frame. The helpers wrap one vendor
 * control request, opening the first listed device, and one serial write followed by a read. The
 * rig's clock drives timeouts and latencies, and the dongle logs every request, which several
 * tests inspect through requests().
 */
#include "sim/simrig.h"

#include <QtTest>

namespace {
// USB bmRequestType values for vendor requests to the device: 0xC0 reads from it and 0x40 writes
// to it.
constexpr int VendorIn = 0xC0;
constexpr int VendorOut = 0x40;

// One vendor request over libusb, as the host side carries it.
int usbRequest(
    SimUsbHost &host, UsbHandle handle, int request, int dataA, int dataB, SimDongle::Reply *reply)
{
    // The reply is cleared first so that bytes the dongle leaves unwritten read as zero. The call
    // asks for all 8 bytes with a 1000 ms timeout and returns the byte count or a negative error.
    reply->fill(0);
    return host.controlMsg(
        handle, VendorIn, request, dataA, dataB, reinterpret_cast<char *>(reply->data()), 8, 1000);
}

UsbHandle openFirst(SimUsbHost &host)
{
    // Both scans are needed, because devices() only changes when findDevices runs.
    host.findBusses();
    host.findDevices();
    const std::vector<UsbDeviceEntry> devices = host.devices();
    // Null when no device is listed or when open refuses it.
    return devices.empty() ? nullptr : host.open(devices.front());
}

SerialHandle openSerial(SimSerialDevice &device)
{
    SerialHandle handle = nullptr;
    if (device.openByDescription("Ravix Dongle v3", &handle) != SerialStatus::Ok)
        return nullptr;
    device.setBaudRate(handle, 57600);
    // Read and write timeouts of 100 ms; a read with nothing to fetch takes exactly that long on
    // the rig clock.
    device.setTimeouts(handle, 100, 100);
    return handle;
}

QByteArray serialExchange(
    SimSerialDevice &device, SerialHandle handle, const QByteArray &out, unsigned answerBytes = 8)
{
    // count is reused, so the read overwrites what the write stored. Only the bytes actually read
    // are returned, so a silent dongle yields an empty array.
    unsigned count = 0;
    device.write(handle, out.constData(), unsigned(out.size()), &count);
    QByteArray in(int(answerBytes), '\0');
    device.read(handle, in.data(), answerBytes, &count);
    return in.left(int(count));
}
} // namespace

class TestSimDongle : public QObject
{
    Q_OBJECT

private slots:
    void libusbCountsChangesLikeLibusbZeroOne();
    void handleOfUnpluggedDongleFailsEveryCall();
    void serialFrameCarriesDataBShiftedBySeven_data();
    void serialFrameCarriesDataBShiftedBySeven();
    void serialReadWaitsItsTimeOutAndUnplugFailsTheStatus();
    void passThroughOnBothCarriages();
    void signOnIsAnsweredOnlyByTheBootloader();
    void inputSwapReadinessAndBulkReads();
    void firmwareZeroThreeOneCountsSlotsFromOne();
    void failureInjection();
    void bootloaderEntryOnEachGeneration();
};

void TestSimDongle::libusbCountsChangesLikeLibusbZeroOne()
{
    SimRig rig(SimDongle::Generation::V2);
    SimUsbHost &host = rig.usbHost;
    // Counts are changes since the previous call, not totals, so a second scan with nothing new
    // reports 0.
    QCOMPARE(host.findBusses(), 1); // the first call reports the bus itself
    QVERIFY(host.devices().empty()); // lists are only read by findDevices
    QCOMPARE(host.findBusses(), 0);
    QCOMPARE(host.findDevices(), 1);
    QCOMPARE(host.devices().size(), size_t(1));
    QCOMPARE(host.devices()[0].vendorId, quint16(0x16C0));
    QCOMPARE(host.devices()[0].productId, quint16(0x05DC));
    QCOMPARE(host.findDevices(), 0);

    rig.dongle.unplug();
    QCOMPARE(host.devices().size(), size_t(1)); // stale until refreshed
    // The refresh reports the removal as one change and empties the list.
    QCOMPARE(host.findDevices(), 1);
    QVERIFY(host.devices().empty());

    // Unplugged and plugged again before a refresh: one device gone, one new.
    rig.dongle.plug();
    QCOMPARE(host.findDevices(), 1);
    rig.dongle.unplug();
    rig.dongle.plug();
    // Between refreshes the dongle left and came back, which counts as two changes.
    QCOMPARE(host.findDevices(), 2);

    // Devices are listed bus by bus.
    SimDongle v1(SimDongle::Generation::V1Updater, &rig.clock);
    host.setBusCount(2);
    host.addDongle(&v1, 0);
    // The rig's dongle is moved to the new bus 1, while v1 sits on bus 0.
    rig.usbHost.removeDongle(&rig.dongle);
    host.addDongle(&rig.dongle, 1);
    v1.plug();
    // Only the added bus counts as a change.
    QCOMPARE(host.findBusses(), 1);
    host.findDevices();
    QCOMPARE(host.devices().size(), size_t(2));
    // v1 on bus 0 is listed before the rig's dongle on bus 1.
    QCOMPARE(host.devices()[0].productId, quint16(0x05E1));
    QCOMPARE(host.devices()[1].productId, quint16(0x05DC));
}

void TestSimDongle::handleOfUnpluggedDongleFailsEveryCall()
{
    SimRig rig(SimDongle::Generation::V2);
    UsbHandle handle = openFirst(rig.usbHost);
    QVERIFY(handle);
    SimDongle::Reply reply;
    // Request 16 fills the whole 8-byte reply.
    QCOMPARE(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply), 8);
    QCOMPARE(int(reply[1]), 2);
    QCOMPARE(int(reply[2]), 25);
    char text[64];
    QVERIFY(rig.usbHost.getStringSimple(handle, 1, text, 1) >= 0);

    rig.dongle.unplug();
    // From the unplug on, the handle fails and errorText says why.
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) < 0);
    QVERIFY(rig.usbHost.errorText().contains("No such device"));
    QVERIFY(rig.usbHost.getStringSimple(handle, 1, text, 1) < 0);
    rig.dongle.plug();
    // Plugging back in does not revive the old handle, though close on it still returns 0.
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) < 0);
    QCOMPARE(rig.usbHost.close(handle), 0);

    // With open refused, openFirst finds the device but returns null.
    rig.dongle.setOpenRefused(true);
    QVERIFY(!openFirst(rig.usbHost));
}

void TestSimDongle::serialFrameCarriesDataBShiftedBySeven_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QByteArray>("frame");
    // byte 1 request, 2/3 dataA, 4 dataB low, 5 dataB >> 7
    QTest::newRow("300") << 300
                         << QByteArray::fromHex("00014200"
                                                "2c02"
                                                "0000");
    // 133 needs all eight bits of byte 4 (0x85), while byte 5 is 133 >> 7 = 1, so the two bytes
    // overlap in bit 7. For 300 the bytes are 0x2C and 300 >> 7 = 2.
    QTest::newRow("133") << 133
                         << QByteArray::fromHex("00014200"
                                                "8501"
                                                "0000");
    QTest::newRow("5") << 5
                       << QByteArray::fromHex("00014200"
                                              "0500"
                                              "0000");
}

void TestSimDongle::serialFrameCarriesDataBShiftedBySeven()
{
    QFETCH(int, slot);
    QFETCH(QByteArray, frame);
    SimRig rig(SimDongle::Generation::V3);
    const SerialHandle handle = openSerial(rig.serialDevice);
    QVERIFY(handle);
    // The dongle answers the frame with 8 bytes and writes dataA, 0x42, into the output buffer at
    // the slot decoded from bytes 4 and 5.
    QCOMPARE(serialExchange(rig.serialDevice, handle, frame).size(), 8);
    QCOMPARE(int(quint8(rig.dongle.outputBuffer()[slot])), 0x42);
    const SimRequest logged = rig.dongle.requests().last();
    QCOMPARE(logged.request, 1);
    // The log keeps both the decoded slot and the raw frame as received.
    QCOMPARE(logged.dataB, slot);
    QCOMPARE(logged.wire, frame);
}

void TestSimDongle::serialReadWaitsItsTimeOutAndUnplugFailsTheStatus()
{
    SimRig rig(SimDongle::Generation::V3);
    const SerialHandle handle = openSerial(rig.serialDevice);
    QVERIFY(handle);
    SerialHandle second = nullptr;
    // While one handle is open, a second open of the same port is refused.
    QVERIFY(rig.serialDevice.openByDescription("Ravix Dongle v3", &second) != SerialStatus::Ok);

    char buffer[8];
    // count starts at 99 so the check below shows that the read set it to 0.
    unsigned count = 99;
    const qint64 before = rig.clock.nowMs();
    QCOMPARE(rig.serialDevice.read(handle, buffer, 8, &count), SerialStatus::Ok);
    QCOMPARE(count, 0u);
    // An empty read still returns Ok, after the full 100 ms read timeout on the rig clock.
    QCOMPARE(rig.clock.nowMs() - before, qint64(100));

    // At the wrong baud rate the dongle reads nothing sensible and stays quiet.
    rig.serialDevice.setBaudRate(handle, 9600);
    QCOMPARE(serialExchange(rig.serialDevice, handle, QByteArray::fromHex("0010000000000000")),
        QByteArray());

    unsigned rx = 0, tx = 0, events = 0;
    QCOMPARE(rig.serialDevice.getStatus(handle, &rx, &tx, &events), SerialStatus::Ok);
    rig.dongle.unplug();
    // After an unplug, status and reads fail, and a new open no longer finds the device.
    QVERIFY(rig.serialDevice.getStatus(handle, &rx, &tx, &events) != SerialStatus::Ok);
    QVERIFY(rig.serialDevice.read(handle, buffer, 8, &count) != SerialStatus::Ok);
    SerialHandle again = nullptr;
    QCOMPARE(rig.serialDevice.openByDescription("Ravix Dongle v3", &again),
        SerialStatus::DeviceNotFound);
}

void TestSimDongle::passThroughOnBothCarriages()
{
    // v2: request 32 + n, bytes 0..3 in wValue/wIndex, the rest over the "qwertyui" filler.
    SimRig v2(SimDongle::Generation::V2);
    v2.unit.receiveDmx(QByteArray::fromHex("cc01076e212a0a0197")); // reboot into the bootloader
    UsbHandle handle = openFirst(v2.usbHost);
    SimDongle::Reply reply;
    QVERIFY(usbRequest(v2.usbHost, handle, 25, 0, 0, &reply) >= 0); // updater mode
    char stage[8] = { 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i' };
    // Request 33 is 32 + 1: one byte, 0x02, goes in wValue, and the 8-byte filler travels as data
    // but is not forwarded to the unit.
    QCOMPARE(v2.usbHost.controlMsg(handle, VendorOut, 33, 0x02, 0, stage, 8, 100), 8);
    QCOMPARE(v2.unit.pipeBytesReceived(), QByteArray(1, 0x02));
    QCOMPARE(v2.dongle.requests().last().data, QByteArray("qwertyui"));
    QVERIFY(usbRequest(v2.usbHost, handle, 24, 0, 0, &reply) >= 0);
    QCOMPARE(int(reply[2]), 1); // a byte waits ...
    QCOMPARE(int(reply[3]), 0x07); // ... the bootloader's protocol-2 answer
    // Once read, the byte is gone: the next request 24 finds nothing waiting.
    QVERIFY(usbRequest(v2.usbHost, handle, 24, 0, 0, &reply) >= 0);
    QCOMPARE(int(reply[2]), 0);

    // v3: header 0x20, count high, count low, then the data; answered with 8 bytes.
    SimRig v3(SimDongle::Generation::V3);
    v3.unit.receiveDmx(QByteArray::fromHex("cc01076e212a0a0197"));
    const SerialHandle port = openSerial(v3.serialDevice);
    serialExchange(v3.serialDevice, port, QByteArray::fromHex("0019000000000000")); // updater mode
    QByteArray data(300, 'x');
    data[0] = 0x02;
    unsigned count = 0;
    // The header frame announces 0x012C = 300 bytes. The 300 data bytes then go in a single write,
    // and the dongle answers them with 8 bytes.
    v3.serialDevice.write(port, "\x00\x20\x01\x2C\x00\x00\x00\x00", 8, &count);
    QCOMPARE(serialExchange(v3.serialDevice, port, data).size(), 8);
    // All 300 bytes reach the unit, and the log records the count as dataA.
    QCOMPARE(v3.dongle.passThroughToUnit(), data);
    QCOMPARE(v3.dongle.requests().last().dataA, 300);
    QCOMPARE(v3.unit.pipeBytesReceived().left(1), QByteArray(1, 0x02));
}

void TestSimDongle::signOnIsAnsweredOnlyByTheBootloader()
{
    SimRig rig(SimDongle::Generation::V3);
    rig.dongle.setMode(SimDongle::Mode::Bootloader);
    const SerialHandle handle = openSerial(rig.serialDevice);
    // In bootloader mode the two sign-on bytes get a 9-byte answer.
    QCOMPARE(serialExchange(rig.serialDevice, handle, "\x31\x20", 9),
        QByteArray("\x14"
                   "AVR STK"
                   "\x10"));

    rig.dongle.setMode(SimDongle::Mode::Normal);
    // In normal mode the same two bytes are only part of an 8-byte request frame, so nothing
    // answers them.
    QCOMPARE(serialExchange(rig.serialDevice, handle, "\x31\x20", 9), QByteArray());
    rig.clock.sleepMs(100);
    // The half frame is forgotten; the next request frame is understood.
    const QByteArray version
        = serialExchange(rig.serialDevice, handle, QByteArray::fromHex("0010000000000000"));
    QCOMPARE(version.toHex(), QByteArray("0003040078000000"));
    const QList<SimRequest> log = rig.dongle.requests();
    // Three entries: the sign-on, the dropped half frame with its raw bytes, and the version
    // request.
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0].kind, SimRequest::Kind::Stk500);
    QCOMPARE(log[1].kind, SimRequest::Kind::Discarded);
    QCOMPARE(log[1].wire, QByteArray("\x31\x20"));
    QCOMPARE(log[2].request, 16);
}

void TestSimDongle::inputSwapReadinessAndBulkReads()
{
    SimRig rig(SimDongle::Generation::V2);
    // Readiness takes 30 ms of rig clock.
    rig.dongle.setReadyLatencyMs(30);
    UsbHandle handle = openFirst(rig.usbHost);
    SimDongle::Reply reply;
    usbRequest(rig.usbHost, handle, 19, 0, 0, &reply);
    QCOMPARE(int(reply[1]), 0); // DMX off: the unit hears nothing and stays quiet
    usbRequest(rig.usbHost, handle, 20, 0, 0, &reply); // DMX on with the default output
    usbRequest(rig.usbHost, handle, 19, 0, 0, &reply);
    QCOMPARE(int(reply[1]), 1);

    // After request 5, request 22 reports 0 in reply[2] until the 30 ms latency has passed on the
    // rig clock, and 1 after that.
    usbRequest(rig.usbHost, handle, 5, 0, 0, &reply);
    usbRequest(rig.usbHost, handle, 22, 0, 0, &reply);
    QCOMPARE(int(reply[2]), 0);
    rig.clock.sleepMs(30);
    usbRequest(rig.usbHost, handle, 22, 0, 0, &reply);
    QCOMPARE(int(reply[2]), 1);
    usbRequest(rig.usbHost, handle, 2, 0, 2, &reply);
    QCOMPARE(int(reply[2]), 24); // the status frame of a protocol-2 unit
    // Request 30 with dataB 21 returns, from reply[2] on, the slots after dataB: 22 and 23.
    usbRequest(rig.usbHost, handle, 30, 0, 21, &reply);
    QCOMPARE(int(reply[2]), 1); // slot 22: 2.4 GHz power
    QCOMPARE(int(reply[3]), 2); // slot 23: protocol version

    // Firmware 1.x has no readiness request and swaps at once.
    rig.dongle.setFirmwareVersion(1, 9, 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 22, 0, 0, &reply) < 0);
    QVERIFY(rig.usbHost.errorText().contains("Broken pipe"));
}

void TestSimDongle::firmwareZeroThreeOneCountsSlotsFromOne()
{
    SimRig rig(SimDongle::Generation::V2);
    rig.dongle.setFirmwareVersion(0, 3, 1);
    UsbHandle handle = openFirst(rig.usbHost);
    SimDongle::Reply reply;
    // The host sends slot - 1; this firmware writes one slot further.
    usbRequest(rig.usbHost, handle, 1, 0x55, 9, &reply);
    usbRequest(rig.usbHost, handle, 1, 0xAA, -1, &reply);
    // Worked example: dataB 9 lands in slot 10 and dataB -1 in slot 0.
    QCOMPARE(int(quint8(rig.dongle.outputBuffer()[10])), 0x55);
    QCOMPARE(int(quint8(rig.dongle.outputBuffer()[0])), 0xAA);
}

void TestSimDongle::failureInjection()
{
    SimRig rig(SimDongle::Generation::V2);
    UsbHandle handle = openFirst(rig.usbHost);
    SimDongle::Reply reply;
    // failNext(1) fails only the next exchange, whatever its request.
    rig.dongle.failures().failNext(1);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) < 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) >= 0);
    // failCode(19, 1) fails only the next request 19, so the 16 before it and the 19 after it
    // succeed.
    rig.dongle.failures().failCode(19, 1);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) >= 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 19, 0, 0, &reply) < 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 19, 0, 0, &reply) >= 0);
    // failNumber picks an exchange by its running count, so exchanges() + 2 is the second exchange
    // from now. The first one succeeds, and the second fails and is logged as failed.
    rig.dongle.failures().failNumber(rig.dongle.failures().exchanges() + 2);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) >= 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) < 0);
    QCOMPARE(rig.dongle.requests().last().failed, true);

    // Two more requests succeed, then the dongle unplugs itself and the third request fails.
    rig.dongle.unplugAfterRequests(2);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) >= 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) >= 0);
    QVERIFY(usbRequest(rig.usbHost, handle, 16, 0, 0, &reply) < 0);
    QVERIFY(!rig.dongle.isPlugged());

    // On the serial carriage a failed request makes the read fail.
    SimRig v3(SimDongle::Generation::V3);
    const SerialHandle port = openSerial(v3.serialDevice);
    // failFromNow fails every request from here on. Over the serial carriage the failure shows in
    // the read status.
    v3.dongle.failures().failFromNow();
    unsigned count = 0;
    char answer[8];
    v3.serialDevice.write(port, "\x00\x10\x00\x00\x00\x00\x00\x00", 8, &count);
    QVERIFY(v3.serialDevice.read(port, answer, 8, &count) != SerialStatus::Ok);
}

void TestSimDongle::bootloaderEntryOnEachGeneration()
{
    // v1: the bulk packets "bootload" and "er"; the dongle comes back as a new device.
    SimRig v1(SimDongle::Generation::V1Updater);
    UsbHandle handle = openFirst(v1.usbHost);
    // The bootloader command arrives in two bulk packets, and only the second switches the mode.
    QCOMPARE(v1.usbHost.bulkWrite(handle, 1, "bootload", 8, 500), 8);
    QCOMPARE(v1.dongle.mode(), SimDongle::Mode::Normal);
    QCOMPARE(v1.usbHost.bulkWrite(handle, 1, "er", 2, 500), 2);
    QCOMPARE(v1.dongle.mode(), SimDongle::Mode::Bootloader);
    // The old handle then fails, because the dongle came back as a new device.
    QVERIFY(v1.usbHost.bulkWrite(handle, 1, "x", 1, 500) < 0);

    // v2: request 64; the updater's bulk packets mean nothing to it.
    SimRig v2(SimDongle::Generation::V2);
    handle = openFirst(v2.usbHost);
    // V2 does not accept the bulk bootloader command.
    QVERIFY(v2.usbHost.bulkWrite(handle, 1, "bootload", 8, 500) < 0);
    SimDongle::Reply reply;
    QVERIFY(usbRequest(v2.usbHost, handle, 64, 0, 0, &reply) >= 0);
    QCOMPARE(v2.dongle.mode(), SimDongle::Mode::Bootloader);

    // v3: request 64 over the serial frame; the same port then answers the sign-on.
    SimRig v3(SimDongle::Generation::V3);
    const SerialHandle port = openSerial(v3.serialDevice);
    // Request 0x40 is 64, the same request as on V2, sent as a serial frame.
    serialExchange(v3.serialDevice, port, QByteArray::fromHex("0040000000000000"));
    QCOMPARE(v3.dongle.mode(), SimDongle::Mode::Bootloader);
    // The port stays open across the switch and answers the sign-on with 9 bytes.
    QCOMPARE(serialExchange(v3.serialDevice, port, "\x31\x20", 9).size(), 9);
}

QTEST_GUILESS_MAIN(TestSimDongle)
#include "tst_sim_dongle.moc"

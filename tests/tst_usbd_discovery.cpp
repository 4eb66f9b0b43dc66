// Dongle discovery and hot-plug against the simulated dongles: which dongle is
// opened, the version read-out, the supervision timers and the unit queries.
#include "tst_usbd_bench.h"

#include "usbd/attachframe.h"
#include "usbd/commandpacket.h"
#include "usbd/requestcode.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <algorithm>

using Generation = SimDongle::Generation;

namespace {
// A unit's reply frame: header, payload and, from protocol 1 on, the checksum.
QByteArray replyFrame(int protocol, int command, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0xCC)).append(char(0x01));
    const int slotCount = 6 + payload.size();
    frame.append(char(protocol < 1 ? slotCount - 2 : slotCount));
    frame.append(char(0x6E)).append(char(0x21)).append(char(command)).append(payload);
    if (protocol >= 1) {
        const quint16 sum = CommandPacket::additiveChecksum(
            reinterpret_cast<const quint8 *>(frame.constData()), slotCount, frame.size());
        frame.append(char(sum >> 8)).append(char(sum));
    }
    return frame;
}

// The status answer: 2.4 GHz mask (slots 6..21), power (22), from protocol 1 the version (23).
QByteArray statusFrame(int protocol, int versionByte)
{
    QByteArray payload(16, char(0x5A));
    payload.append(char(3));
    if (protocol >= 1)
        payload.append(char(versionByte));
    return replyFrame(protocol, AttachFrame::StatusCommand, payload);
}

QList<qint64> requestTimes(const SimDongle &dongle, int code)
{
    QList<qint64> times;
    for (const SimRequest &r : dongle.requestsWithCode(code))
        times.append(r.timeMs);
    return times;
}
} // namespace

class TstUsbdDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void serialDongleIsTriedFirst();
    void firstLibUsbDongleThatOpensWins();
    void firstScanOnlyLearnsTheBusses();
    void updaterDongleHasAFixedVersion();
    void serialDongleInItsBootloader();
    void versionFollowUp_data();
    void versionFollowUp();
    void versionZeroClosesTheDongleAndDiscoveryGoesOn();
    void serialDongleWithVersionZeroLetsTheWalkFollow();
    void unitIsQueriedEveryFifthPassAndDetachedAtTheNinthMiss();
    void eightMissesThenAnAnswerKeepTheUnit();
    void attachFrameIsBelievedOnlyWhenIntact_data();
    void attachFrameIsBelievedOnlyWhenIntact();
    void unitSendingAnotherReplyIsNotTakenForItsProtocol();
    void failedAttachReadLeavesDmxOnAndTheUnitIsFoundAgain();
    void liveDataIsReadOnQueriedPasses();
    void unplugIsNoticedWithinOnePass_data();
    void unplugIsNoticedWithinOnePass();
    void supervisionStopsWhileAnotherThreadHoldsTheLock();
    void failedUnitQueryKeepsSupervisionRunning();
    void explicitRestartKeepsOneTimerChain();
    void passesRunThroughTheRunnerAndAnnounceAfterwards();
    void passAskedForDuringAPassFollowsIt();
};

void TstUsbdDiscovery::serialDongleIsTriedFirst()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    bench.addDongle(Generation::V3);
    bench.serialDevice.setComPortNumber(7);

    Usbd &usbd = bench.start();
    // The v3 dongle is opened during construction, before the USB is even walked.
    QCOMPARE(usbd.usbDongleType, int(DongleV3));
    QCOMPARE(usbd.comPortNumber, 7);
    QCOMPARE(bench.serialDevice.baudRate(), 57600u);

    bench.clock.advance(3000);
    QCOMPARE(usbd.usbDongleType, int(DongleV3));
    QCOMPARE(bench.usbHost.openHandles(), 0);
    QVERIFY(v2->requests().isEmpty());
}

void TstUsbdDiscovery::firstLibUsbDongleThatOpensWins()
{
    for (bool firstRefuses : { false, true }) {
        DongleBench bench;
        bench.usbHost.setBusCount(2);
        SimDongle *first = bench.addDongle(Generation::V2, 0);
        SimDongle *second = bench.addDongle(Generation::V2, 1);
        first->setOpenRefused(firstRefuses);

        Usbd &usbd = bench.start();
        QSignalSpy errors(&usbd, &Usbd::errorEvent);
        QVERIFY(bench.openDongle());
        bench.clock.advance(2000);

        SimDongle *used = firstRefuses ? second : first;
        SimDongle *untouched = firstRefuses ? first : second;
        QCOMPARE(usbd.usbDongleType, int(DongleV2));
        QVERIFY(!used->requestsWithCode(RequestCode::GetDongleVersion).isEmpty());
        QVERIFY(untouched->requests().isEmpty());
        QCOMPARE(bench.usbHost.openHandles(), 1);
        QCOMPARE(errors.count(), firstRefuses ? 1 : 0);
        if (firstRefuses)
            QCOMPARE(errors.first(),
                QVariantList(
                    { QStringLiteral("USBOPEN1"), QStringLiteral("Failed to open device") }));
    }
}

void TstUsbdDiscovery::firstScanOnlyLearnsTheBusses()
{
    DongleBench bench;
    bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();

    // The first bus refresh reports the busses; the device lists are read a pass later.
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
    QCOMPARE(bench.usbHost.findDevicesCalls(), 0);
    QCOMPARE(bench.clock.nextDue(), qint64(250));
    bench.clock.advance(250);
    QCOMPARE(usbd.usbDongleType, int(DongleV2));
    QCOMPARE(bench.usbHost.findDevicesCalls(), 1);
    // Supervision follows 250 ms after the open.
    QCOMPARE(bench.clock.nextDue() - bench.clock.nowMs(), qint64(250));
}

void TstUsbdDiscovery::updaterDongleHasAFixedVersion()
{
    DongleBench bench;
    SimDongle *v1 = bench.addDongle(Generation::V1Updater);
    Usbd &usbd = bench.start();
    QSignalSpy shown(&usbd, &Usbd::showDongleVersion);
    QVERIFY(bench.openDongle());

    QCOMPARE(usbd.usbDongleType, int(DongleV1Updater));
    QCOMPARE(usbd.dongleVersionMajor, 0);
    QCOMPARE(usbd.dongleVersionMinor, 145);
    QCOMPARE(usbd.dongleVersionBuild, 124);
    QCOMPARE(usbd.dongleHardwareVersion, -1);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(v1->configuration(), 1);
    QCOMPARE(v1->claimedInterface(), 1);
    // Never asked for a version (nor anything else while opening).
    QVERIFY(vendorCodes(*v1).isEmpty());
}

void TstUsbdDiscovery::serialDongleInItsBootloader()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    v3->setMode(SimDongle::Mode::Bootloader);
    Usbd &usbd = bench.start();

    QCOMPARE(usbd.usbDongleType, int(DongleV3Boot));
    QCOMPARE(usbd.dongleVersionMajor, 3);
    QCOMPARE(usbd.dongleVersionMinor, -1);
    QCOMPARE(usbd.dongleVersionBuild, -1);
    QCOMPARE(usbd.dongleHardwareVersion, -1);
    // The sign-on probe went out; no request at all (no dmxOff, no unit queries).
    const QList<SimRequest> log = v3->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().kind, SimRequest::Kind::Stk500);
    QCOMPARE(log.first().wire, QByteArray("\x31\x20"));

    bench.clock.advance(5000);
    QCOMPARE(v3->requests().size(), 1);
    // Its presence is still watched.
    v3->unplug();
    bench.clock.advance(300);
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
}

void TstUsbdDiscovery::versionFollowUp_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("asksBootloader");
    QTest::addColumn<bool>("asksHardware");
    QTest::newRow("2.16") << 2 << 16 << false << false;
    QTest::newRow("2.17") << 2 << 17 << true << false;
    QTest::newRow("2.19") << 2 << 19 << true << false;
    QTest::newRow("2.20") << 2 << 20 << true << true;
    QTest::newRow("3.0") << 3 << 0 << true << true;
    QTest::newRow("1.99") << 1 << 99 << false << false;
}

void TstUsbdDiscovery::versionFollowUp()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, asksBootloader);
    QFETCH(bool, asksHardware);

    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    v2->setFirmwareVersion(major, minor, 0x1234);
    v2->setBootloaderVersion(1, 7, 300);
    v2->setHardwareVersion(4);
    Usbd &usbd = bench.start();
    QSignalSpy shown(&usbd, &Usbd::showDongleVersion);
    QVERIFY(bench.openDongle());

    QCOMPARE(usbd.dongleVersionMajor, major);
    QCOMPARE(usbd.dongleVersionMinor, minor);
    QCOMPARE(usbd.dongleVersionBuild, 0x1234);
    QCOMPARE(v2->requestsWithCode(RequestCode::GetDongleBootloaderVersion).size(),
        asksBootloader ? 1 : 0);
    QCOMPARE(
        v2->requestsWithCode(RequestCode::GetDongleHardwareVersion).size(), asksHardware ? 1 : 0);
    QCOMPARE(usbd.bootloaderVersionMajor, asksBootloader ? 1 : 0);
    QCOMPARE(usbd.bootloaderVersionMinor, asksBootloader ? 7 : 0);
    QCOMPARE(usbd.bootloaderVersionBuild, asksBootloader ? 300 : 0);
    QCOMPARE(usbd.dongleHardwareVersion, asksHardware ? 4 : -1);
    QCOMPARE(shown.count(), 1);
    // The dongle's DMX is switched off after the read-out.
    QCOMPARE(vendorCodes(*v2).last(), RequestCode::DmxOff);
}

// A dongle without firmware is closed again instead of being kept open with no
// type, which would stop discovery for good.
void TstUsbdDiscovery::versionZeroClosesTheDongleAndDiscoveryGoesOn()
{
    DongleBench bench;
    SimDongle *blank = bench.addDongle(Generation::V2);
    blank->setFirmwareVersion(0, 0, 77);
    Usbd &usbd = bench.start();
    QSignalSpy shown(&usbd, &Usbd::showDongleVersion);
    bench.clock.advance(250);

    QCOMPARE(vendorCodes(*blank), QList<int>({ RequestCode::GetDongleVersion }));
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
    QCOMPARE(usbd.dongleVersionMajor, -1);
    QCOMPARE(usbd.dongleVersionMinor, -1);
    QCOMPARE(usbd.dongleVersionBuild, -1);
    QCOMPARE(usbd.dongleHardwareVersion, -1);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(bench.usbHost.openHandles(), 0);
    QVERIFY(bench.clock.pendingTimers() > 0);

    // Discovery goes on: a working dongle plugged later is found.
    SimDongle *good = bench.addDongle(Generation::V2);
    QVERIFY(bench.openDongle());
    QCOMPARE(usbd.dongleVersionMajor, 2);
    QVERIFY(!good->requestsWithCode(RequestCode::DmxOff).isEmpty());
}

void TstUsbdDiscovery::serialDongleWithVersionZeroLetsTheWalkFollow()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    v3->setFirmwareVersion(0, 0, 0);
    bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
    QVERIFY(!bench.serialDevice.isOpen());

    // Next pass: the v3 dongle is opened and closed again, then the walk opens the v2.
    bench.clock.advance(250);
    QCOMPARE(usbd.usbDongleType, int(DongleV2));
    QVERIFY(!bench.serialDevice.isOpen());
    QCOMPARE(usbd.comPortNumber, -1);
}

void TstUsbdDiscovery::unitIsQueriedEveryFifthPassAndDetachedAtTheNinthMiss()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    SimUnit *unit = bench.cableUnit(v2, SimUnitModel::full(2));
    Usbd &usbd = bench.start();
    QSignalSpy attached(&usbd, &Usbd::dmxAttached);
    QSignalSpy detached(&usbd, &Usbd::dmxDetached);
    QSignalSpy protocol(&usbd, &Usbd::showProtocolVersion);
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QCOMPARE(attached.count(), 1);
    QCOMPARE(usbd.protocolVersion, 2);

    // While the unit answers: one query every fifth pass of 300 ms.
    v2->clearRequests();
    bench.clock.advance(7000);
    QList<qint64> times = requestTimes(*v2, RequestCode::GetRavixInfo);
    QVERIFY(times.size() >= 4);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= 1500 && times[i] - times[i - 1] < 1600,
            qPrintable(QString::number(times[i] - times[i - 1])));

    // The unit goes quiet: after the first miss it is asked on every pass.
    usbd.liveDataEnabled = 1;
    unit->setCabled(false);
    v2->clearRequests();
    QVERIFY(bench.advanceUntil([&] { return detached.count() > 0; }, 6000));
    times = requestTimes(*v2, RequestCode::GetRavixInfo);
    QCOMPARE(times.size(), 9);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY(times[i] - times[i - 1] < 400);
    QCOMPARE(detached.count(), 1);
    QVERIFY(!usbd.isUnitAttached());
    QCOMPARE(usbd.protocolVersion, -1);
    QCOMPARE(protocol.last().first().toInt(), -1);
    QCOMPARE(usbd.liveDataEnabled, 0);
    QCOMPARE(vendorCodes(*v2).last(), RequestCode::DmxOff);
}

void TstUsbdDiscovery::eightMissesThenAnAnswerKeepTheUnit()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    SimUnit *unit = bench.cableUnit(v2, SimUnitModel::full(1));
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QSignalSpy attached(&usbd, &Usbd::dmxAttached);
    QSignalSpy detached(&usbd, &Usbd::dmxDetached);

    unit->setCabled(false);
    v2->clearRequests();
    QVERIFY(bench.advanceUntil(
        [&] { return v2->requestsWithCode(RequestCode::GetRavixInfo).size() == 8; }));
    unit->setCabled(true);
    bench.clock.advance(3000);

    QVERIFY(usbd.isUnitAttached());
    QCOMPARE(detached.count(), 0);
    QCOMPARE(attached.count(), 0);
    QCOMPARE(usbd.protocolVersion, 1);
    // Back to one query every fifth pass.
    const QList<qint64> times = requestTimes(*v2, RequestCode::GetRavixInfo);
    QVERIFY(times.last() - times[times.size() - 2] >= 1500);
}

void TstUsbdDiscovery::attachFrameIsBelievedOnlyWhenIntact_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("expected");
    QTest::newRow("protocol 2") << statusFrame(2, 2) << 2;
    QTest::newRow("protocol 1") << statusFrame(1, 1) << 1;
    QTest::newRow("protocol 0, no checksum") << statusFrame(0, 0) << 0;
    QTest::newRow("shifted by a late answer") << statusFrame(2, 2).mid(7) << -1;
    QTest::newRow("shifted by one slot") << QByteArray(1, char(0xCC)) + statusFrame(2, 2) << -1;
    QByteArray broken = statusFrame(2, 2);
    broken[10] = char(broken[10] ^ 0x01);
    QTest::newRow("checksum wrong") << broken << -1;
    QTest::newRow("a version that does not exist") << statusFrame(2, 52) << -1;
    QTest::newRow("version 0 in a checked frame") << statusFrame(2, 0) << -1;
    QTest::newRow("the hop table reply") << replyFrame(2, 18, QByteArray(84, char(0x34))) << -1;
    QByteArray legacyShort = statusFrame(0, 0);
    legacyShort[2] = char(20);
    QTest::newRow("protocol 0 of another length") << legacyShort << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
}

void TstUsbdDiscovery::attachFrameIsBelievedOnlyWhenIntact()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, expected);
    quint8 buffer[CommandPacket::BufferSize] = {};
    std::copy_n(frame.constData(), qMin(frame.size(), CommandPacket::BufferSize), buffer);
    QCOMPARE(AttachFrame::protocolVersion(buffer), expected);
}

// A unit still sending its last reply (here the hop table) when DMX starts:
// no protocol is taken from that frame, and DMX stays on.
void TstUsbdDiscovery::unitSendingAnotherReplyIsNotTakenForItsProtocol()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    SimUnit *unit = bench.cableUnit(v3, SimUnitModel::full(2));
    QByteArray hopTable(84, char(0x34));
    hopTable[23 - 6] = char(52);
    unit->queueReplyFrame(replyFrame(2, 18, hopTable));

    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QSignalSpy protocol(&usbd, &Usbd::showProtocolVersion);
    QSignalSpy attached(&usbd, &Usbd::dmxAttached);
    usbd.initDongleDMX();
    bench.advanceUntil([] { return false; }, 3000);
    QCOMPARE(attached.count(), 0);
    QCOMPARE(protocol.count(), 0);
    QVERIFY(v3->isDmxOn());
    // Asked again on every pass: once the unit answers the status, it is found.
    QVERIFY(v3->requestsWithCode(RequestCode::GetRavixInfo).size() >= 3);
}

// The attach read times out (no fresh input frame): DMX stays on and a later
// pass reads again, so the unit is found without a replug or a new start.
void TstUsbdDiscovery::failedAttachReadLeavesDmxOnAndTheUnitIsFoundAgain()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    bench.cableUnit(v3, SimUnitModel::full(2));
    v3->setReadyLatencyMs(1000000);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QSignalSpy attached(&usbd, &Usbd::dmxAttached);
    usbd.initDongleDMX();
    bench.advanceUntil([] { return false; }, 12000);
    QCOMPARE(attached.count(), 0);
    QVERIFY(v3->isDmxOn());
    QCOMPARE(v3->requestsWithCode(RequestCode::DmxOff).size(), 1); // the one at opening

    v3->setReadyLatencyMs(20);
    QVERIFY(bench.advanceUntil([&usbd] { return usbd.isUnitAttached(); }, 3000));
    QCOMPARE(attached.count(), 1);
    QCOMPARE(usbd.protocolVersion, 2);
    QCOMPARE(v3->requestsWithCode(RequestCode::InitDongleDmx).size(), 1);
}

void TstUsbdDiscovery::liveDataIsReadOnQueriedPasses()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    bench.cableUnit(v2, SimUnitModel::full(2));
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QSignalSpy live(&usbd, &Usbd::updateLiveData);

    // Not before the load has enabled it.
    bench.clock.advance(3000);
    QCOMPARE(live.count(), 0);

    usbd.liveDataEnabled = 1;
    v2->clearRequests();
    bench.clock.advance(4500);
    const int queries = v2->requestsWithCode(RequestCode::GetRavixInfo).size();
    QVERIFY(queries >= 2);
    QCOMPARE(live.count(), queries);
}

void TstUsbdDiscovery::unplugIsNoticedWithinOnePass_data()
{
    QTest::addColumn<int>("generation");
    QTest::newRow("v2") << int(Generation::V2);
    QTest::newRow("v3") << int(Generation::V3);
}

void TstUsbdDiscovery::unplugIsNoticedWithinOnePass()
{
    QFETCH(int, generation);
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(Generation(generation));
    bench.cableUnit(dongle, SimUnitModel::full(2));
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QSignalSpy detached(&usbd, &Usbd::dmxDetached);
    QSignalSpy shown(&usbd, &Usbd::showDongleVersion);
    LogCapture log;

    dongle->unplug();
    bench.clock.advance(300);
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
    QVERIFY(log.contains(QStringLiteral("Usbd: checkUSBDevice: Dongle has been detached")));
    QCOMPARE(usbd.dongleVersionMajor, -1);
    QCOMPARE(usbd.comPortNumber, -1);
    QCOMPARE(shown.count(), 1);
    QVERIFY(!bench.serialDevice.isOpen());
    QCOMPARE(bench.usbHost.openHandles(), 0);
    // The unit is not declared gone by the unplug itself.
    QCOMPARE(detached.count(), 0);
    QVERIFY(usbd.isUnitAttached());
    // Rescans follow, 300 ms later.
    QCOMPARE(bench.clock.nextDue() - bench.clock.nowMs(), qint64(300));
    const int scans = bench.serialDevice.openCalls();
    bench.clock.advance(300);
    QCOMPARE(bench.serialDevice.openCalls(), scans + 1);
}

void TstUsbdDiscovery::supervisionStopsWhileAnotherThreadHoldsTheLock()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    bench.clock.advance(1000);

    QSemaphore locked;
    QSemaphore release;
    std::unique_ptr<QThread> holder(QThread::create([&] {
        usbd.usbLock->lock();
        locked.release();
        release.acquire();
        usbd.usbLock->unlock();
    }));
    holder->start();
    locked.acquire();

    v3->clearRequests();
    const int statusBefore = bench.serialDevice.purgeCalls();
    bench.clock.advance(3000);
    // The pass that found the lock taken scheduled nothing.
    QCOMPARE(bench.clock.pendingTimers(), 0);
    QVERIFY(v3->requests().isEmpty());
    QCOMPARE(bench.serialDevice.purgeCalls(), statusBefore);

    release.release();
    holder->wait();
    // Whoever held the lock restarts supervision.
    usbd.checkUSBDevice();
    QCOMPARE(bench.clock.pendingTimers(), 1);
    QVERIFY(bench.advanceUntil(
        [&] { return !v3->requestsWithCode(RequestCode::GetRavixInfo).isEmpty(); }, 2000));
}

// One failed unit query is reported, and supervision carries on, so that a later
// unplug is still noticed.
void TstUsbdDiscovery::failedUnitQueryKeepsSupervisionRunning()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    v2->failures().failCode(RequestCode::GetRavixInfo, 1);

    QVERIFY(bench.advanceUntil([&] { return errors.count() > 0; }, 3000));
    QCOMPARE(errors.first().first().toString(), QStringLiteral("USBINTERACT1"));
    QVERIFY(!errors.first().at(1).toString().isEmpty());
    QCOMPARE(bench.clock.pendingTimers(), 1);

    v2->unplug();
    bench.clock.advance(300);
    QCOMPARE(usbd.usbDongleType, int(DongleNone));
}

void TstUsbdDiscovery::explicitRestartKeepsOneTimerChain()
{
    DongleBench bench;
    bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    bench.clock.advance(1000);

    // A restart while a pass is pending (as after an upload or a dongle update).
    usbd.checkUSBDevice();
    const int reads = bench.usbHost.descriptorReads();
    bench.clock.advance(3000);
    // One presence test per 300 ms, not two chains' worth.
    QVERIFY2(bench.usbHost.descriptorReads() - reads <= 11,
        qPrintable(QString::number(bench.usbHost.descriptorReads() - reads)));
    QCOMPARE(bench.clock.pendingTimers(), 1);
}

// A pass handed to another thread, as the window does with its link thread:
// the requests run there; what the pass tells its listeners (the protocol,
// the attached unit) and the next pass's timer follow on this thread once it
// has ended, in the order the pass found them.
void TstUsbdDiscovery::passesRunThroughTheRunnerAndAnnounceAfterwards()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    bench.cableUnit(v3, SimUnitModel::full(2));
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());

    int passes = 0;
    bool passRunning = false;
    usbd.setPassRunner([&](const std::function<void()> &pass) {
        ++passes;
        passRunning = true;
        QThread *runner = QThread::create(pass);
        runner->start();
        runner->wait();
        delete runner;
        passRunning = false;
    });
    QStringList heard;
    bool heardElsewhere = false;
    const auto hear = [&](const QString &what) {
        heard << what;
        heardElsewhere = heardElsewhere || passRunning || QThread::currentThread() != thread();
    };
    connect(&usbd, &Usbd::showProtocolVersion, this,
        [&](int version) { hear(QStringLiteral("protocol %1").arg(version)); });
    connect(&usbd, &Usbd::dmxAttached, this, [&] { hear(QStringLiteral("attached")); });
    usbd.initDongleDMX(); // as "Connect" does

    QVERIFY(bench.advanceUntil([&] { return usbd.isUnitAttached() && !heard.isEmpty(); }));
    QCOMPARE(heard, QStringList({ QStringLiteral("protocol 2"), QStringLiteral("attached") }));
    QVERIFY(!heardElsewhere);
    // Supervision goes on through the runner.
    const int passesSoFar = passes;
    const int queriesSoFar = v3->requestsWithCode(RequestCode::GetRavixInfo).size();
    bench.clock.advance(3000);
    QVERIFY(passes >= passesSoFar + 9);
    QVERIFY(v3->requestsWithCode(RequestCode::GetRavixInfo).size() > queriesSoFar);
    QVERIFY(usbd.isUnitAttached());
    usbd.setPassRunner({});
}

// The window's runner keeps its event loop going while a pass runs, so a
// click may ask for a pass meanwhile: it runs after the pass in hand has told
// its listeners what it found, never in between.
void TstUsbdDiscovery::passAskedForDuringAPassFollowsIt()
{
    DongleBench bench;
    bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    usbd.closeUSBDevice();

    QStringList events;
    bool askedMeanwhile = false;
    usbd.setPassRunner([&](const std::function<void()> &pass) {
        events << QStringLiteral("pass");
        pass();
        if (!askedMeanwhile) {
            askedMeanwhile = true;
            usbd.checkUSBDevice();
        }
    });
    connect(&usbd, &Usbd::showDongleVersion, this, [&] { events << QStringLiteral("version"); });

    usbd.scanUSB();
    QCOMPARE(events,
        QStringList({ QStringLiteral("pass"), QStringLiteral("version"), QStringLiteral("pass") }));
    QVERIFY(usbd.isDongleOpen());
    usbd.setPassRunner({});
}

QTEST_GUILESS_MAIN(TstUsbdDiscovery)
#include "tst_usbd_discovery.moc"

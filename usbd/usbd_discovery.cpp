// Dongle discovery and hot-plug: the scanUSB and checkUSBDevice timer chains,
// and how each of their passes runs and reports.
#include "usbd/usbd.h"

#include "usbd/attachframe.h"
#include "usbd/clock.h"
#include "usbd/requestcode.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {
constexpr int RescanMs = 250; // nothing found
constexpr int IdleRescanMs = 500; // nothing changed on the USB
constexpr int FirstCheckMs = 250; // a dongle was just opened
constexpr int CheckMs = 300; // supervision period, also the rescan after an unplug
constexpr int UnitInfoTimeoutMs = 500;
// The unit is asked on the fifth pass; after a miss on every pass.
constexpr int QuietPasses = 3;
constexpr int AskNextPass = 256;
// The ninth empty reply in a row means the unit is gone.
constexpr int MissesTolerated = 7;
// Reads of the attach frame in one pass; the next pass reads again.
constexpr int AttachReadAttempts = 3;
constexpr int V1UpdaterConfiguration = 1;
constexpr int V1UpdaterInterface = 1;
constexpr int StringDescriptorSize = 256;

// What the pass running on this thread has announced so far; null outside a pass.
thread_local std::vector<std::function<void()>> *passAnnouncements = nullptr;
} // namespace

void Usbd::setPassRunner(PassRunner runner)
{
    passRunner = std::move(runner);
}

void Usbd::announce(std::function<void()> effect)
{
    if (passAnnouncements)
        passAnnouncements->push_back(std::move(effect));
    else
        effect();
}

void Usbd::runPass(void (Usbd::*pass)())
{
    // Asked for while a pass is in hand (from the event loop its runner
    // keeps going): it follows that pass and its announcements, so that what
    // the passes find reaches the listeners in the order they ran.
    if (passInHand) {
        passWanted = pass;
        return;
    }
    passInHand = true;
    std::vector<std::function<void()>> announced;
    const std::function<void()> body = [this, pass, &announced] {
        if (!usbLock->tryLock(0))
            return;
        auto *const outer = passAnnouncements;
        passAnnouncements = &announced;
        (this->*pass)();
        passAnnouncements = outer;
        usbLock->unlock();
    };
    if (passRunner)
        passRunner(body);
    else
        body();
    for (auto &effect : announced)
        effect();
    passInHand = false;
    if (const auto wanted = std::exchange(passWanted, nullptr))
        runPass(wanted);
}

void Usbd::schedulePass(int ms, void (Usbd::*pass)())
{
    announce([this, ms, pass] {
        const quint64 token = ++passToken;
        clock->singleShot(ms, this, [this, token, pass] {
            if (token == passToken)
                (this->*pass)();
        });
    });
}

void Usbd::scanUSB()
{
    // With usbLock taken by the upload worker or the dongle update the pass
    // gives up; whoever holds it restarts the scan.
    runPass(&Usbd::runDiscoveryPass);
}

void Usbd::runDiscoveryPass()
{
    qDebug() << "Usbd: scanUSB: ProcessId:" << QCoreApplication::applicationPid();

    bool opened = openSerialDongle();
    if (!opened) {
        const int bussesChanged = usbHost->findBusses();
        const int devicesChanged = bussesChanged == 0 ? usbHost->findDevices() : 0;
        if (bussesChanged == 0 && devicesChanged == 0 && !libUsbDongleClosed) {
            qDebug() << "Usbd: scanUSB: QTimer: usb_find_busses";
            schedulePass(IdleRescanMs, &Usbd::scanUSB);
            return;
        }
        libUsbDongleClosed = false;
        opened = openLibUsbDongle();
    }

    if (opened) {
        qDebug() << "Usbd: scanUSB: QTimer: One device found, run checkUSBDevice in 250ms";
        schedulePass(FirstCheckMs, &Usbd::checkUSBDevice);
    } else {
        qDebug() << "Usbd: scanUSB: QTimer: No devices found, rescan in 250ms";
        schedulePass(RescanMs, &Usbd::scanUSB);
    }
}

// The serial dongle is tried first, so it wins over a libusb dongle.
bool Usbd::openSerialDongle()
{
    SerialHandle handle = nullptr;
    ftStatus = serialDevice->openByDescription(DongleV3Description, &handle);
    noteSerialOpenFailure(ftStatus == SerialStatus::Ok ? 0 : serialDevice->lastOpenError());
    if (ftStatus != SerialStatus::Ok)
        return false;
    ftHandle = handle;
    qDebug() << "Usbd: scanUSB: Dongle v3 has been attached";

    long portNumber = -1;
    serialDevice->getComPortNumber(ftHandle, &portNumber);
    comPortNumber = static_cast<int>(portNumber);
    qDebug() << "Usbd: scanUSB: COM Port:" << comPortNumber;

    serialDevice->resetDevice(ftHandle);
    ftStatus = serialDevice->setBaudRate(ftHandle, DongleV3BaudRate);
    if (ftStatus == SerialStatus::Ok)
        qDebug() << "Usbd: scanUSB: Baudrate set to 57600";
    else
        qDebug() << "Usbd: scanUSB: Baudrate failed";
    ftStatus = serialDevice->purge(ftHandle, SerialPurge::Receive | SerialPurge::Transmit);

    if (checkDongle3Boot()) {
        usbDongleType = DongleV3Boot;
        getDongleVersion();
        return true;
    }
    usbDongleType = DongleV3;
    getDongleVersion();
    if (usbDongleType == DongleV3) {
        dmxOff();
        return true;
    }
    // Version 0.0: no dongle firmware runs; let the libusb walk follow.
    serialDevice->close(ftHandle);
    ftHandle = nullptr;
    comPortNumber = -1;
    return false;
}

// The first libusb dongle in bus and device order that opens is used.
bool Usbd::openLibUsbDongle()
{
    const std::vector<UsbDeviceEntry> listed = usbHost->devices();
    forgetUnlistedUsbDevices(listed);
    for (const UsbDeviceEntry &entry : listed) {
        if (entry.vendorId != DongleUsbId::VendorId)
            continue;
        if (entry.productId != DongleUsbId::ProductV2
            && entry.productId != DongleUsbId::ProductV1Updater)
            continue;
        errno = 0;
        UsbHandle handle = usbHost->open(entry);
        if (!handle) {
            // As libusb 0.1 does, the host leaves the cause of a failed open in errno.
            const int error = errno;
            announce([this] {
                emit errorEvent(
                    QStringLiteral("USBOPEN1"), QStringLiteral("Failed to open device"));
            });
            noteLibUsbOpenFailure(entry, error);
            continue;
        }
        usbHandle = handle;

        if (entry.productId == DongleUsbId::ProductV2) {
            // Read as the dongle expects after opening; the texts are not used.
            char manufacturer[StringDescriptorSize];
            char product[StringDescriptorSize];
            usbHost->getStringSimple(usbHandle, 1, manufacturer, sizeof manufacturer);
            usbHost->getStringSimple(usbHandle, 2, product, sizeof product);
            qDebug() << "Usbd: Dongle v2 has been attached";
            usbDongleType = DongleV2;
            getDongleVersion();
            if (usbDongleType == DongleV2) {
                dmxOff();
                return true;
            }
            // Version 0.0: no dongle firmware runs. Close it rather than keep an
            // open handle with no type, which would stop discovery for good.
            qDebug() << "Usbd: scanUSB: Dongle v2 runs no firmware, closed";
            usbHost->close(usbHandle);
            usbHandle = nullptr;
            continue;
        }

        qDebug() << "Handle" << static_cast<void *>(usbHandle);
        qDebug() << "Usbd: Updater: Set Config:"
                 << usbHost->setConfiguration(usbHandle, V1UpdaterConfiguration);
        qDebug() << "Usbd: Updater: Claim Interface:"
                 << usbHost->claimInterface(usbHandle, V1UpdaterInterface);
        qDebug() << "Usbd: Ravix Updater (v1) Dongle has been attached";
        // The updater dongle is never asked; its version identifies it.
        dongleVersionMajor = 0;
        dongleVersionMinor = 145;
        dongleVersionBuild = 124;
        finishVersionReadOut();
        usbDongleType = DongleV1Updater;
        return true;
    }
    return false;
}

void Usbd::checkUSBDevice()
{
    if (usbDongleType == DongleNone)
        return;
    runPass(&Usbd::runSupervisionPass);
}

void Usbd::runSupervisionPass()
{
    if (!dongleIsPresent()) {
        qDebug() << "Usbd: checkUSBDevice: Dongle has been detached";
        closeUSBDevice();
        qDebug() << "Usbd: checkUSBDevice: QTimer: Dongle is detached, rescan in " << CheckMs
                 << "ms.";
        schedulePass(CheckMs, &Usbd::scanUSB);
        return;
    }

    // A dongle that does not answer counts as gone for the unit, and is asked
    // on every pass until it answers again.
    if (!isDongleAnswering()) {
        detachUnitOfSilentDongle();
        infoPollCounter += AskNextPass;
    }
    const int passesSinceQuery = infoPollCounter++;
    if (passesSinceQuery > QuietPasses && usbDongleType != DongleV3Boot) {
        infoPollCounter = 0;
        queryUnit();
    }
    // A failed unit query is reported and supervision goes on, so a later
    // unplug is still noticed.
    schedulePass(CheckMs, &Usbd::checkUSBDevice);
}

bool Usbd::dongleIsPresent()
{
    if (usbDongleType == DongleV3 || usbDongleType == DongleV3Boot) {
        unsigned rxBytes = 0, txBytes = 0, eventStatus = 0;
        return serialDevice->getStatus(ftHandle, &rxBytes, &txBytes, &eventStatus)
            == SerialStatus::Ok;
    }
    char probe[1];
    return usbHost->getStringSimple(usbHandle, 1, probe, sizeof probe) >= 0;
}

// One unit-info query and what its answer means for the attached unit.
void Usbd::queryUnit()
{
    char info[RequestReplySize] = {};
    if (request(RequestCode::GetRavixInfo, info, "USBINTERACT1", 0, 0, UnitInfoTimeoutMs) < 0) {
        // Ask again on the next pass: a dongle that went silent is noticed sooner.
        infoPollCounter += AskNextPass;
        return;
    }

    const int unitPresent = static_cast<quint8>(info[1]);
    if (unitPresent != 0) {
        qDebug() << "Usbd: checkUSBDevice: ravixInfo[1]:" << unitPresent;
        unitMissCounter = 0;
        if (!unitAttached)
            attachUnit();
        if (liveDataEnabled && protocolVersion == 2 && getDmxInBuffer() && checkIntegrity())
            announce([this] { emit updateLiveData(); });
        return;
    }

    if (!unitAttached)
        return;
    const int missesBefore = unitMissCounter++;
    infoPollCounter += AskNextPass;
    if (missesBefore > MissesTolerated) {
        unitAttached = false;
        unitMissCounter = 0;
        qDebug() << "Usbd: Ravix has been detached";
        setProtocolVersion(-1);
        liveDataEnabled = 0;
        announce([this] { emit dmxDetached(); });
        dmxOff();
    }
}

// The unit answers: its protocol is read from the frame it sends, once that
// frame is checked to be its status answer. A frame that is not (a late
// answer shifted it, the unit was still sending an earlier reply) is read
// again; DMX stays on, and the next pass asks again, so the unit is found
// without a replug.
void Usbd::attachUnit()
{
    for (int attempt = 1; attempt <= AttachReadAttempts; ++attempt) {
        if (!getDmxInBuffer()) {
            qDebug() << "Usbd: checkUSBDevice: getDmxInBuffer timed out";
            continue;
        }
        const int version = AttachFrame::protocolVersion(dmxInBuffer);
        if (version == AttachFrame::NotAStatusFrame) {
            qDebug() << "Usbd: checkUSBDevice: the unit's frame is no status answer, read again";
            continue;
        }
        unitAttached = true;
        qDebug() << "Usbd: Ravix has been attached";
        setProtocolVersion(version);
        announce([this] { emit dmxAttached(); });
        return;
    }
    // Asked again on the next pass.
    infoPollCounter += AskNextPass;
}

// ---- Access problems ----
// A dongle that is plugged in but refused is tried again on every scan; the
// user is told once per plug-in, whatever the cause. A serial refusal counts
// as the same plug-in until the port opens, is no longer found or fails for
// another reason; a libusb device until the bus no longer lists it (libusb
// 0.1 gives each plug-in its own usb_device).

namespace {
bool isAccessProblem(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY;
}

QString libUsbDongleName(const UsbDeviceEntry &entry)
{
    const QString ids = QStringLiteral("USB %1:%2")
                            .arg(entry.vendorId, 4, 16, QLatin1Char('0'))
                            .arg(entry.productId, 4, 16, QLatin1Char('0'))
                            .toUpper();
    return entry.productId == DongleUsbId::ProductV2
        ? QStringLiteral("Ravix Dongle v2 (%1)").arg(ids)
        : QStringLiteral("Ravix Dongle v1 (%1)").arg(ids);
}
} // namespace

void Usbd::noteSerialOpenFailure(int error)
{
    if (error == 0) {
        reportedSerialError = 0; // opened or gone
        return;
    }
    if (error == reportedSerialError)
        return;
    reportedSerialError = error;
    const QString path = serialDevice->lastOpenPath();
    const QString name = QString::fromLatin1(DongleV3Description);
    reportAccessDenied(
        path.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, path), DongleV3, error);
}

void Usbd::noteLibUsbOpenFailure(const UsbDeviceEntry &entry, int error)
{
    if (error == 0)
        return;
    if (std::find(deniedUsbDevices.begin(), deniedUsbDevices.end(), entry.device)
        != deniedUsbDevices.end())
        return;
    deniedUsbDevices.push_back(entry.device);
    const int type = entry.productId == DongleUsbId::ProductV2 ? DongleV2 : DongleV1Updater;
    reportAccessDenied(libUsbDongleName(entry), type, error);
}

void Usbd::forgetUnlistedUsbDevices(const std::vector<UsbDeviceEntry> &listed)
{
    const auto unlisted = [&listed](const void *device) {
        return std::none_of(listed.begin(), listed.end(),
            [device](const UsbDeviceEntry &entry) { return entry.device == device; });
    };
    deniedUsbDevices.erase(
        std::remove_if(deniedUsbDevices.begin(), deniedUsbDevices.end(), unlisted),
        deniedUsbDevices.end());
}

void Usbd::reportAccessDenied(const QString &device, int dongleType, int error)
{
    qDebug() << (isAccessProblem(error) ? "Usbd: scanUSB: Access denied:"
                                        : "Usbd: scanUSB: Cannot open:")
             << device << QString::fromLocal8Bit(std::strerror(error));
    // From the event loop: the constructor's first scan runs before the
    // window is connected.
    announce([this, device, dongleType, error] {
        clock->singleShot(0, this,
            [this, device, dongleType, error] { emit accessDenied(device, dongleType, error); });
    });
}

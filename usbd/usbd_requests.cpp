// Dongle control requests on both carriages, and the version read-out.
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/debugline.h"
#include "usbd/donglerequestframe.h"
#include "usbd/requestcode.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {
constexpr int LibUsbRequestType = 0xC0; // device-to-host, vendor, recipient device
constexpr int SilentProbeMs = 50;

int replyByte(const char *reply, int index)
{
    return static_cast<quint8>(reply[index]);
}

// Firmware from 2.17 on knows its bootloader version, from 2.20 on its hardware.
bool firmwareAtLeast(int major, int minor, int wantedMajor, int wantedMinor)
{
    return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
}
} // namespace

int Usbd::usb_control_wrapper(UsbHandle dev, int requesttype, int request, int value, int index,
    char *bytes, int size, int timeout)
{
    // Each control transfer runs under usbLock.
    QMutexLocker locker(usbLock);
    return usbHost->controlMsg(dev, requesttype, request, value, index, bytes, size, timeout);
}

int Usbd::usbSimpleRequest(int request, char *buffer, int timeout, int dataA, int dataB)
{
    debugLine("Usbd: usbSimpleRequest: usbDongleType: %u, request: 0x%02x",
        static_cast<unsigned>(usbDongleType), static_cast<unsigned>(request));
    QMutexLocker locker(usbLock);
    // The dongle type picks the carriage: the v1 updater and v2 dongles use USB control transfers,
    // and the v3 dongle uses its serial line. Any other type returns 0 and leaves the caller's
    // zeroed reply untouched. For example, getDongleVersion then reads version 0.0, which it
    // treats as no firmware.
    switch (usbDongleType) {
    case DongleV1Updater:
    case DongleV2:
        return libUsbRequest(request, buffer, timeout, dataA, dataB);
    case DongleV3:
        return serialRequest(request, buffer, dataA, dataB, timeout);
    default:
        // No dongle, or the v3 dongle in its bootloader: nothing to carry.
        return 0;
    }
}

// Caller holds usbLock. A request that timed out is sent again where that is
// harmless (RequestCode::isRepeatable), while the dongle still answers.
int Usbd::libUsbRequest(int request, char *buffer, int timeout, int dataA, int dataB)
{
    // Repeatable requests get RequestCode::RepeatedAttempts tries; all others get one.
    const int attempts = RequestCode::isRepeatable(request) ? RequestCode::RepeatedAttempts : 1;
    int result = -1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const qint64 started = clock->nowMs();
        // A dongle that does not answer is probed, not waited for.
        const int waitMs = dongleAnswering ? timeout : qMin(timeout, SilentProbeMs);
        // The request code is masked to 8 bits and dataA and dataB to 16 bits, the widths of a
        // control setup packet's request, value and index fields. The reply length is always
        // RequestReplySize.
        result = usb_control_wrapper(usbHandle, LibUsbRequestType, request & 0xFF, dataA & 0xFFFF,
            dataB & 0xFFFF, buffer, RequestReplySize, waitMs);
        if (result >= 0) {
            noteAnswered();
            return result;
        }
        // A stall or an unplug is told apart elsewhere; only silence counts here.
        if (result != -ETIMEDOUT)
            return result;
        // The attempt's own start time is passed on. The call may clear dongleAnswering, and once
        // it does, no further attempt is made.
        noteUnanswered(started);
        if (!dongleAnswering)
            return result;
        if (attempt < attempts)
            qDebug() << "Usbd: usbSimpleRequest: request" << request << "timed out, asking again";
    }
    // Reached only when every attempt timed out; the last timeout result is returned.
    return result;
}

int Usbd::request(int code, char *reply, const char *errorTag, int dataA, int dataB, int timeout)
{
    const int result = usbSimpleRequest(code, reply, timeout, dataA, dataB);
    // Only failures are reported, tagged with the caller's label; the result passes through
    // unchanged.
    if (result < 0)
        reportError(errorTag);
    return result;
}

void Usbd::getDongleVersion()
{
    // No request is sent to the v3 dongle's bootloader: its version is fixed as major 3, with
    // minor and build unknown.
    if (usbDongleType == DongleV3Boot) {
        dongleVersionMajor = 3;
        dongleVersionMinor = -1;
        dongleVersionBuild = -1;
    } else {
        char reply[RequestReplySize] = {};
        if (request(RequestCode::GetDongleVersion, reply, "USBINTERACT1") < 0) {
            dongleVersionMajor = -1;
            dongleVersionMinor = -1;
            dongleVersionBuild = -1;
        } else {
            qDebug() << "Usbd: getDongleVersion:\t" << replyByte(reply, 1) << replyByte(reply, 2)
                     << replyByte(reply, 3) * 256 + replyByte(reply, 4);
            dongleVersionMajor = replyByte(reply, 1);
            dongleVersionMinor = replyByte(reply, 2);
            // The build number is big-endian over bytes 3 and 4; for example, 0x01 and 0x2C give
            // 1*256+44 = 300.
            dongleVersionBuild = replyByte(reply, 3) * 256 + replyByte(reply, 4);
            // 0.0 means no dongle firmware runs.
            if (dongleVersionMajor == 0 && dongleVersionMinor == 0) {
                dongleVersionMajor = -1;
                dongleVersionMinor = -1;
                dongleVersionBuild = -1;
                // From here on, usbSimpleRequest carries nothing for this dongle and returns 0.
                usbDongleType = DongleNone;
            }
        }
    }
    // This runs on every path, including a failed read, so showDongleVersion is always announced.
    finishVersionReadOut();
}

void Usbd::finishVersionReadOut()
{
    if (usbDongleType == DongleV3Boot) {
        dongleHardwareVersion = -1;
    } else if (firmwareAtLeast(dongleVersionMajor, dongleVersionMinor, 2, 17)) {
        getDongleBootloaderVersion();
        if (firmwareAtLeast(dongleVersionMajor, dongleVersionMinor, 2, 20))
            getDongleHardwareVersion();
        else
            dongleHardwareVersion = -1;
    } else {
        dongleHardwareVersion = -1;
    }
    announce([this] { emit showDongleVersion(); });
}

void Usbd::getDongleBootloaderVersion()
{
    char reply[RequestReplySize] = {};
    // On failure the bootloader fields keep whatever values they held before.
    if (request(RequestCode::GetDongleBootloaderVersion, reply, "USBINTERACT1") < 0)
        return;
    bootloaderVersionMajor = replyByte(reply, 1);
    bootloaderVersionMinor = replyByte(reply, 2);
    bootloaderVersionBuild = replyByte(reply, 3) * 256 + replyByte(reply, 4);
    qDebug() << "Usbd: getDongleBootloaderVersion:\t" << bootloaderVersionMajor
             << bootloaderVersionMinor << bootloaderVersionBuild;
}

int Usbd::getDongleHardwareVersion()
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::GetDongleHardwareVersion, reply, "USBINTERACT1") < 0)
        return -1;
    // The hardware version is the single reply byte 1.
    dongleHardwareVersion = replyByte(reply, 1);
    qDebug() << "Usbd: getDongleHardwareVersion\t" << dongleHardwareVersion;
    return dongleHardwareVersion;
}

void Usbd::dmxOff()
{
    char reply[RequestReplySize] = {};
    request(RequestCode::DmxOff, reply, "USBINTERACT3");
}

void Usbd::initDongleDMX()
{
    // Both buffers are cleared before the init request, whether or not that request succeeds.
    std::fill(std::begin(dmxInBuffer), std::end(dmxInBuffer), 0);
    std::fill(std::begin(packetBuffer), std::end(packetBuffer), 0);
    char reply[RequestReplySize] = {};
    if (request(RequestCode::InitDongleDmx, reply, "USBINTERACT3") >= 0)
        qDebug() << "Usbd: initDongleDMX";
}

void Usbd::restoreDefaultBuffer()
{
    char reply[RequestReplySize] = {};
    request(RequestCode::RestoreDefaultBuffer, reply, "USBINTERACT3");
}

void Usbd::getRavixInfo()
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::GetRavixInfo, reply, "USBINTERACT1") < 0)
        return;
    // Only exactly 1 counts as a unit here.
    if (replyByte(reply, 1) == 1)
        announce([this, broken = replyByte(reply, 2) != 0] {
            // broken is worked out from reply byte 2 (any nonzero value) when the lambda is built,
            // so the lambda does not depend on the stack reply array once announce runs it.
            emit ravixInfo(true, broken ? QStringLiteral("broken") : QStringLiteral("normal"));
        });
    else
        announce([this] { emit ravixInfo(false, QStringLiteral("none")); });
}

void Usbd::rebootDongle()
{
    qDebug() << "Usbd: rebootDongle";
    char reply[RequestReplySize] = {};
    if (request(RequestCode::RebootDongle, reply, "USBINTERACT2") >= 0)
        qDebug() << "Usbd: dongle rebooted";
}

int Usbd::enterUpdaterMode()
{
    qDebug() << "Usbd: enterUpdaterMode";
    char reply[RequestReplySize] = {};
    // Any non-negative result becomes 1 and any failure -1.
    return request(RequestCode::EnterUpdaterMode, reply, "USBINTERACT2") < 0 ? -1 : 1;
}

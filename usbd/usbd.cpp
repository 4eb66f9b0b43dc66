/*
 * Sets up and tears down the dongle transport: the constructor fills any null seam with an owned
 * production one (libusb host, tty serial device, real clock), wires its own error and device
 * signals to logging slots and runs the first discovery scan. closeUSBDevice returns the
 * connection state to its initial values. setProtocolVersion and reportError route their signals
 * through announce, so during a pass they reach listeners only after it ends.
 */
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/libusbhost.h"
#include "usbd/ttyserialdevice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>

Usbd::Usbd(UsbHost *usbHost, SerialDevice *serialDevice, Clock *clock, QObject *parent)
    : QObject(parent),
      usbLock(new QMutex(QMutex::Recursive)),
      usbHost(usbHost),
      serialDevice(serialDevice),
      clock(clock ? clock : &Clock::real())
{
    qDebug() << "Usbd: Usbd: ProcessId:" << QCoreApplication::applicationPid();
    // The unique_ptr owns the default seam for the object's lifetime; all other code uses only the
    // raw pointer.
    if (!this->usbHost) {
        ownedUsbHost = std::make_unique<LibUsbHost>();
        this->usbHost = ownedUsbHost.get();
    }
    if (!this->serialDevice) {
        ownedSerialDevice = std::make_unique<TtySerialDevice>();
        this->serialDevice = ownedSerialDevice.get();
    }
    connect(this, &Usbd::deviceEvent, this, &Usbd::handleDeviceEvent);
    connect(this, &Usbd::errorEvent, this, &Usbd::handleErrorEvent);
    // A dongle already plugged in is opened during construction.
    scanUSB();
}

Usbd::~Usbd()
{
    qDebug() << "Usbd: ~Usbd: closing";
    // The dongle restarts when the program ends.
    if (usbDongleType == DongleV1Updater || usbDongleType == DongleV2 || usbDongleType == DongleV3)
        rebootDongle();
    if (ftHandle) {
        serialDevice->close(ftHandle);
        ftHandle = nullptr;
    }
    delete usbLock;
}

int Usbd::serialOpenError() const
{
    return serialDevice->lastOpenError();
}

QString Usbd::serialOpenPath() const
{
    return serialDevice->lastOpenPath();
}

QString Usbd::serialPortPath() const
{
    return ftHandle ? serialDevice->portPath(ftHandle) : QString();
}

void Usbd::closeUSBDevice()
{
    // Serial dongle types hold ftHandle, the libusb types hold usbHandle; only one is open at a
    // time.
    if (usbDongleType == DongleV3 || usbDongleType == DongleV3Boot) {
        if (ftHandle)
            serialDevice->close(ftHandle);
        ftHandle = nullptr;
    } else if (usbHandle) {
        usbHost->close(usbHandle);
        usbHandle = nullptr;
        // Marks the close so the next discovery pass walks the libusb device list even when
        // findBusses and findDevices report no change.
        libUsbDongleClosed = true;
    }
    usbDongleType = DongleNone;
    comPortNumber = -1;
    resetAnswering();
    // Bootloader fields return to 0 and dongle version fields to -1, matching the header's initial
    // values.
    bootloaderVersionMajor = 0;
    bootloaderVersionMinor = 0;
    bootloaderVersionBuild = 0;
    dongleVersionMajor = -1;
    dongleVersionMinor = -1;
    dongleVersionBuild = -1;
    finishVersionReadOut();
}

void Usbd::setProtocolVersion(int version)
{
    qDebug() << "Usbd: SetProtocolVersion" << version;
    protocolVersion = version;
    announce([this, version] { emit showProtocolVersion(version); });
}

void Usbd::handleDeviceEvent(QString device, QString event)
{
    qDebug() << "deviceEvent: " << device << ", " << event;
}

void Usbd::handleErrorEvent(QString errorId, QString errorMsg)
{
    qDebug() << "Error " << errorId << " : " << errorMsg;
}

void Usbd::reportError(const char *errorTag)
{
    const QString errorId = QString::fromLatin1(errorTag);
    // The host's error text is read now, before later requests can replace it, and is carried into
    // the deferred signal.
    const QString errorText = usbHost->errorText();
    announce([this, errorId, errorText] { emit errorEvent(errorId, errorText); });
}

/*
 * Serves D2XX-style calls against one simulated third-generation dongle. Each open creates a Port
 * kept in the ports deque, and the Port's address serves as the handle. check() guards every
 * handle call: an unknown or closed handle gives InvalidHandle, and a handle whose dongle is gone
 * or on a different attachment gives IoError. openPort marks the single handle that is open at a
 * time. Writes go straight to the dongle. Reads sleep on the clock until the dongle's queued bytes
 * are due.
 */
#include "sim/simserialdevice.h"

#include "sim/simdongle.h"
#include "usbd/clock.h"

#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cstring>

// SerialPortHandle stays opaque: the real serial layer owns that name.
struct SimSerialDevice::Port
{
    // check() compares this with the dongle's current attachment; once they differ, every call on
    // this handle fails with IoError.
    quint64 attachment = 0; // the plugging this handle was opened on
    bool closed = false;
    unsigned baudRate = SimSerialDevice::DefaultBaudRate;
    unsigned readTimeoutMs = 0; // 0: reads do not wait
    unsigned writeTimeoutMs = 0;
};

SimSerialDevice::SimSerialDevice(Clock *clock) : clk(clock) { }

SimSerialDevice::~SimSerialDevice() = default;

void SimSerialDevice::setDongle(SimDongle *dongle)
{
    QMutexLocker locker(&mutex);
    dev = dongle;
}

SimDongle *SimSerialDevice::dongle() const
{
    QMutexLocker locker(&mutex);
    return dev;
}

void SimSerialDevice::setComPortNumber(long number)
{
    QMutexLocker locker(&mutex);
    comPort = number;
}

void SimSerialDevice::setPortPath(const QString &path)
{
    QMutexLocker locker(&mutex);
    devicePath = path;
}

QString SimSerialDevice::portPath(SerialHandle handle) const
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    // An invalid or stale handle gets an empty path rather than the configured one.
    return check(handle, &port) == SerialStatus::Ok ? devicePath : QString();
}

bool SimSerialDevice::isOpen() const
{
    QMutexLocker locker(&mutex);
    return openPort != nullptr;
}

unsigned SimSerialDevice::baudRate() const
{
    QMutexLocker locker(&mutex);
    return openPort ? openPort->baudRate : 0;
}

unsigned SimSerialDevice::readTimeoutMs() const
{
    QMutexLocker locker(&mutex);
    return openPort ? openPort->readTimeoutMs : 0;
}

unsigned SimSerialDevice::writeTimeoutMs() const
{
    QMutexLocker locker(&mutex);
    return openPort ? openPort->writeTimeoutMs : 0;
}

int SimSerialDevice::openCalls() const
{
    QMutexLocker locker(&mutex);
    return opens;
}

int SimSerialDevice::purgeCalls() const
{
    QMutexLocker locker(&mutex);
    return purges;
}

// Finds the Port by the address the handle was made from. Closed Ports stay in the deque, so their
// addresses are never handed out again and a stale handle is reported as InvalidHandle.
int SimSerialDevice::check(SerialHandle handle, Port **port) const
{
    auto found = std::find_if(ports.begin(), ports.end(),
        [handle](const auto &p) { return reinterpret_cast<SerialHandle>(p.get()) == handle; });
    if (found == ports.end() || (*found)->closed)
        return SerialStatus::InvalidHandle;
    // This also covers a dongle that was never set.
    if (!dev || dev->attachment() != (*found)->attachment)
        return SerialStatus::IoError; // the dongle has gone
    *port = found->get();
    return SerialStatus::Ok;
}

int SimSerialDevice::openByDescription(const char *description, SerialHandle *handle)
{
    QMutexLocker locker(&mutex);
    // The count goes up even when the open fails. openError is reset so lastOpenError describes
    // only this attempt.
    ++opens;
    openError = 0;
    if (!description || std::strcmp(description, Description) != 0 || !dev
        || dev->generation() != SimDongle::Generation::V3 || !dev->isPlugged())
        return SerialStatus::DeviceNotFound;
    // Only a handle on the current plugging blocks the open; a handle left open from an earlier
    // attachment does not.
    if (openPort && openPort->attachment == dev->attachment()) {
        openError = EBUSY; // in use by another handle
        return SerialStatus::DeviceNotOpened;
    }
    if (dev->isOpenRefused()) {
        openError = dev->openRefusedError();
        return SerialStatus::DeviceNotOpened;
    }
    auto port = std::make_unique<Port>();
    port->attachment = dev->attachment();
    ports.push_back(std::move(port));
    openPort = ports.back().get();
    // Drops whatever the dongle had queued for the PC, so the new handle starts with nothing to
    // read.
    dev->serialPurgeReceive();
    *handle = reinterpret_cast<SerialHandle>(openPort);
    return SerialStatus::Ok;
}

int SimSerialDevice::getComPortNumber(SerialHandle handle, long *portNumber)
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    // Ok must be zero for this pattern, so any nonzero status from check() is passed straight
    // back.
    if (const int status = check(handle, &port))
        return status;
    *portNumber = comPort;
    return SerialStatus::Ok;
}

int SimSerialDevice::resetDevice(SerialHandle handle)
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    // Resets the USB-serial chip: its queues and line settings, not the firmware.
    port->baudRate = DefaultBaudRate;
    // Receive bytes go too, as with a purge; the read and write time-outs stay as they were.
    dev->serialPurgeReceive();
    return SerialStatus::Ok;
}

int SimSerialDevice::setBaudRate(SerialHandle handle, unsigned rate)
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    port->baudRate = rate;
    return SerialStatus::Ok;
}

int SimSerialDevice::purge(SerialHandle handle, unsigned mask)
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    ++purges;
    // Bytes written reach the dongle at once, so only the receive side holds any.
    if (mask & SerialPurge::Receive)
        dev->serialPurgeReceive();
    return SerialStatus::Ok;
}

int SimSerialDevice::setTimeouts(SerialHandle handle, unsigned readMs, unsigned writeMs)
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    port->readTimeoutMs = readMs;
    port->writeTimeoutMs = writeMs;
    return SerialStatus::Ok;
}

int SimSerialDevice::write(
    SerialHandle handle, const void *buffer, unsigned count, unsigned *written)
{
    QMutexLocker locker(&mutex);
    if (written)
        *written = 0;
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    // The dongle's transfer cost is paid on the clock before the bytes arrive. The flag tells the
    // dongle whether this handle's baud rate equals SimDongle::SerialBaudRate.
    clk->sleepMs(dev->transferCostMs());
    dev->serialWrite(QByteArray(static_cast<const char *>(buffer), static_cast<int>(count)),
        port->baudRate == SimDongle::SerialBaudRate);
    if (written)
        *written = count;
    return SerialStatus::Ok;
}

// Waits until count bytes have reached the PC or the read time-out has passed,
// then hands over what arrived (status OK, perhaps fewer bytes), as D2XX does.
int SimSerialDevice::read(SerialHandle handle, void *buffer, unsigned count, unsigned *received)
{
    QMutexLocker locker(&mutex);
    if (received)
        *received = 0;
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    // A pending serial error on the dongle fails this read before any bytes are taken.
    if (dev->takeSerialError())
        return SerialStatus::IoError;
    // With a read time-out of 0 the deadline is now, so the read returns after the first take.
    const qint64 deadline = clk->nowMs() + port->readTimeoutMs;
    QByteArray bytes = dev->serialTake(static_cast<int>(count));
    while (static_cast<unsigned>(bytes.size()) < count) {
        const qint64 now = clk->nowMs();
        const qint64 next = dev->serialNextArrivalMs();
        // Sleeps to the next arrival if it is due before the deadline, otherwise to the deadline.
        // Example: now 100, time-out 50, next arrival at 120: the read sleeps 20 ms, takes, and
        // loops.
        const qint64 until = next >= 0 && next <= deadline ? next : deadline;
        // In effect this breaks once now has reached the deadline, because until is never later
        // than the deadline.
        if (until <= now && now >= deadline)
            break;
        // The sleep is at least 1 ms, so virtual time moves on even when an arrival time is
        // already past.
        clk->sleepMs(static_cast<int>(qMax<qint64>(until - now, 1)));
        // Re-checked after each sleep in case the dongle's attachment changed meanwhile. The read
        // then fails and the bytes it had taken are lost.
        if (check(handle, &port) != SerialStatus::Ok)
            return SerialStatus::IoError;
        bytes += dev->serialTake(static_cast<int>(count) - bytes.size());
    }
    // bytes never exceeds count, because each take asks only for what is still missing.
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (received)
        *received = static_cast<unsigned>(bytes.size());
    return SerialStatus::Ok;
}

int SimSerialDevice::getStatus(
    SerialHandle handle, unsigned *rxBytes, unsigned *txBytes, unsigned *eventStatus)
{
    QMutexLocker locker(&mutex);
    Port *port = nullptr;
    if (const int status = check(handle, &port))
        return status;
    if (rxBytes)
        *rxBytes = static_cast<unsigned>(dev->serialWaiting());
    // Writes reach the dongle at once, so nothing ever waits to be sent.
    if (txBytes)
        *txBytes = 0;
    if (eventStatus)
        *eventStatus = 0;
    return SerialStatus::Ok;
}

int SimSerialDevice::close(SerialHandle handle)
{
    QMutexLocker locker(&mutex);
    // close() skips the attachment test, so a handle whose dongle has gone can still be closed.
    auto found = std::find_if(ports.begin(), ports.end(),
        [handle](const auto &p) { return reinterpret_cast<SerialHandle>(p.get()) == handle; });
    if (found == ports.end() || (*found)->closed)
        return SerialStatus::InvalidHandle;
    (*found)->closed = true;
    // Closing an older handle leaves the currently open one alone.
    if (openPort == found->get())
        openPort = nullptr;
    return SerialStatus::Ok;
}

int SimSerialDevice::lastOpenError() const
{
    QMutexLocker locker(&mutex);
    return openError;
}

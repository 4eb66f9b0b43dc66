/*
 * Simulates libusb 0.1 host calls over registered dongles and foreign devices. Registration only
 * changes the registered list; findDevices then snapshots the plugged devices into listed, reusing
 * one Device record per attachment, so entries handed out by devices() and handles from open keep
 * pointing at live objects. Records and handles are never erased, and calls on a handle, apart
 * from close, first pass checkHandle, which requires the handle open and its device still
 * attached. Transfers cost virtual time on the clock and go to the dongle; failures go through
 * fail, which records the message and errno and returns the negated errno. One recursive mutex
 * guards all state.
 */
#include "sim/simusbhost.h"

#include "sim/simdongle.h"
#include "usbd/clock.h"

#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr int RequestTypeIn = 0x80;
// Outgoing requests in this range are passed through to the dongle; any other outgoing request
// stalls.
constexpr int PassThroughFirst = 33; // 32 + n, n = 1..12
constexpr int PassThroughLast = 44;
} // namespace

// One entry per addDongle or addForeignDevice call; removeDongle erases a dongle's entries, while
// foreign entries stay.
struct SimUsbHost::Registered
{
    SimDongle *dongle = nullptr; // null for a foreign device
    quint16 vendorId = 0;
    quint16 productId = 0;
    int bus = 0;
    // Fixed attachment given to a foreign device at registration; a dongle entry leaves it zero
    // and reads the dongle's current attachment instead.
    quint64 foreignAttachment = 0;
};

// One enumeration as listed by findDevices; its address is what devices() and open pass around, so
// findDevices updates it in place rather than replacing it.
struct SimUsbHost::Device
{
    quint64 attachment = 0;
    int bus = 0;
    quint16 vendorId = 0;
    quint16 productId = 0;
    SimDongle *dongle = nullptr;
};

struct SimUsbHost::Handle
{
    Device *device = nullptr;
    // A closed handle is kept, so its address is never given to a later handle while the host
    // lives.
    bool closed = false;
};

SimUsbHost::SimUsbHost(Clock *clock) : clk(clock) { }

SimUsbHost::~SimUsbHost() = default;

void SimUsbHost::addDongle(SimDongle *dongle, int bus)
{
    QMutexLocker locker(&mutex);
    auto entry = std::make_unique<Registered>();
    entry->dongle = dongle;
    entry->vendorId = SimDongle::VendorId;
    entry->productId = dongle->productId();
    entry->bus = bus;
    registered.push_back(std::move(entry));
}

void SimUsbHost::removeDongle(SimDongle *dongle)
{
    QMutexLocker locker(&mutex);
    registered.erase(std::remove_if(registered.begin(), registered.end(),
                         [dongle](const auto &entry) { return entry->dongle == dongle; }),
        registered.end());
    // Listed records keep their pointer; mark them so nothing reaches the dongle again.
    for (auto &record : deviceRecords)
        if (record->dongle == dongle)
            record->dongle = nullptr;
}

void SimUsbHost::addForeignDevice(quint16 vendorId, quint16 productId, int bus)
{
    QMutexLocker locker(&mutex);
    auto entry = std::make_unique<Registered>();
    entry->vendorId = vendorId;
    entry->productId = productId;
    entry->bus = bus;
    entry->foreignAttachment = SimDongle::nextAttachmentId();
    registered.push_back(std::move(entry));
}

void SimUsbHost::setBusCount(int count)
{
    QMutexLocker locker(&mutex);
    // A count below 1 is raised to 1; devices registered on a bus at or above the count are left
    // out of listings.
    busCount = qMax(count, 1);
}

int SimUsbHost::openHandles() const
{
    QMutexLocker locker(&mutex);
    return static_cast<int>(
        std::count_if(handles.begin(), handles.end(), [](const auto &h) { return !h->closed; }));
}

int SimUsbHost::findBussesCalls() const
{
    QMutexLocker locker(&mutex);
    return bussesCalls;
}

int SimUsbHost::findDevicesCalls() const
{
    QMutexLocker locker(&mutex);
    return devicesCalls;
}

int SimUsbHost::descriptorReads() const
{
    QMutexLocker locker(&mutex);
    return stringReads;
}

// Builds the current plugging state from the registered entries without locking; its caller,
// findDevices, holds the mutex.
std::vector<SimUsbHost::Device> SimUsbHost::present() const
{
    std::vector<Device> found;
    for (const auto &entry : registered) {
        if (entry->bus >= busCount)
            continue;
        Device device;
        device.bus = entry->bus;
        device.vendorId = entry->vendorId;
        device.productId = entry->productId;
        device.dongle = entry->dongle;
        device.attachment = entry->dongle ? entry->dongle->attachment() : entry->foreignAttachment;
        // A zero attachment means the dongle is not plugged, so it is not listed.
        if (device.attachment)
            found.push_back(device);
    }
    // Bus by bus; on a bus in the order the devices were enumerated.
    std::sort(found.begin(), found.end(), [](const Device &a, const Device &b) {
        return a.bus != b.bus ? a.bus < b.bus : a.attachment < b.attachment;
    });
    return found;
}

int SimUsbHost::findBusses()
{
    QMutexLocker locker(&mutex);
    ++bussesCalls;
    // Reports busses that appeared or vanished since the last call: with one bus the first call
    // returns 1 and later calls 0; going from 3 busses to 1 returns 2.
    const int changes = qAbs(busCount - knownBusses);
    knownBusses = busCount;
    return changes;
}

int SimUsbHost::findDevices()
{
    QMutexLocker locker(&mutex);
    ++devicesCalls;
    const std::vector<Device> now = present();
    std::vector<quint64> attachments;
    for (const Device &device : now)
        attachments.push_back(device.attachment);
    int changes = 0;
    // Counts new attachments plus vanished ones; a dongle enumerated again between calls has a new
    // attachment and counts twice, once gone and once new.
    for (quint64 a : attachments)
        changes += std::find(knownDevices.begin(), knownDevices.end(), a) == knownDevices.end();
    for (quint64 a : knownDevices)
        changes += std::find(attachments.begin(), attachments.end(), a) == attachments.end();
    knownDevices = attachments;

    listed.clear();
    for (const Device &device : now) {
        auto record = std::find_if(deviceRecords.begin(), deviceRecords.end(),
            [&device](const auto &r) { return r->attachment == device.attachment; });
        if (record == deviceRecords.end()) {
            deviceRecords.push_back(std::make_unique<Device>(device));
            listed.push_back(deviceRecords.back().get());
        } else {
            **record = device; // a dongle may have been added again on another bus
            listed.push_back(record->get());
        }
    }
    return changes;
}

std::vector<UsbDeviceEntry> SimUsbHost::devices()
{
    QMutexLocker locker(&mutex);
    std::vector<UsbDeviceEntry> entries;
    // Each entry's device points into deviceRecords, whose records are never erased, so it stays
    // valid for the host's lifetime.
    for (Device *device : listed) {
        UsbDeviceEntry entry;
        entry.vendorId = device->vendorId;
        entry.productId = device->productId;
        entry.device = device;
        entries.push_back(entry);
    }
    return entries;
}

// Keeps "operation: error text" in lastError and returns the negated errno, so ENODEV comes back
// as -ENODEV.
int SimUsbHost::fail(const char *operation, int error)
{
    lastError = QStringLiteral("%1: %2").arg(
        QLatin1String(operation), QString::fromLocal8Bit(std::strerror(error)));
    // libusb 0.1 leaves errno set, too; a failed usb_open tells its cause only so.
    errno = error;
    return -error;
}

UsbHandle SimUsbHost::open(const UsbDeviceEntry &entry)
{
    QMutexLocker locker(&mutex);
    // Matched by the record's address, so an entry not taken from this host's devices() fails with
    // ENODEV.
    auto record = std::find_if(deviceRecords.begin(), deviceRecords.end(),
        [&entry](const auto &r) { return r.get() == entry.device; });
    if (record == deviceRecords.end()) {
        fail("usb_open", ENODEV);
        return nullptr;
    }
    Device *device = record->get();
    if (device->dongle) {
        // The dongle's attachment no longer matches the listed one, so the listing is stale and
        // open fails as for a vanished device.
        if (device->dongle->attachment() != device->attachment) {
            fail("usb_open", ENODEV);
            return nullptr;
        }
        // A dongle set to refuse opens fails with the errno it reports.
        if (device->dongle->isOpenRefused()) {
            fail("usb_open", device->dongle->openRefusedError());
            return nullptr;
        }
    }
    auto handle = std::make_unique<Handle>();
    handle->device = device;
    handles.push_back(std::move(handle));
    // The Handle's address serves as the opaque handle and stays valid after close, since handles
    // are never erased.
    return reinterpret_cast<UsbHandle>(handles.back().get());
}

SimUsbHost::Handle *SimUsbHost::checkHandle(UsbHandle handle, const char *operation, int *result)
{
    auto found = std::find_if(handles.begin(), handles.end(),
        [handle](const auto &h) { return reinterpret_cast<UsbHandle>(h.get()) == handle; });
    // An unknown or closed handle fails with EBADF before the device is looked at.
    if (found == handles.end() || (*found)->closed) {
        *result = fail(operation, EBADF);
        return nullptr;
    }
    Device *device = (*found)->device;
    if (device->dongle && device->dongle->attachment() != device->attachment) {
        *result = fail(operation, ENODEV);
        return nullptr;
    }
    // A record without a dongle is either a foreign device, still found by its attachment among
    // the registered entries, or a dongle detached by removeDongle, which matches none.
    if (!device->dongle
        && std::none_of(registered.begin(), registered.end(),
            [device](const auto &r) { return r->foreignAttachment == device->attachment; })) {
        *result = fail(operation, ENODEV); // a removed dongle
        return nullptr;
    }
    return found->get();
}

int SimUsbHost::close(UsbHandle handle)
{
    QMutexLocker locker(&mutex);
    auto found = std::find_if(handles.begin(), handles.end(),
        [handle](const auto &h) { return reinterpret_cast<UsbHandle>(h.get()) == handle; });
    // Only the handle's state is checked, not the device, so a second close fails with EBADF.
    if (found == handles.end() || (*found)->closed)
        return fail("usb_close", EBADF);
    (*found)->closed = true; // closing works even after an unplug
    return 0;
}

int SimUsbHost::setConfiguration(UsbHandle handle, int configuration)
{
    QMutexLocker locker(&mutex);
    int result = 0;
    Handle *h = checkHandle(handle, "could not set config", &result);
    if (!h)
        return result;
    // A foreign device accepts the call without effect.
    if (h->device->dongle)
        h->device->dongle->setConfiguration(configuration);
    return 0;
}

int SimUsbHost::claimInterface(UsbHandle handle, int interface)
{
    QMutexLocker locker(&mutex);
    int result = 0;
    Handle *h = checkHandle(handle, "could not claim interface", &result);
    if (!h)
        return result;
    if (h->device->dongle)
        h->device->dongle->claimInterface(interface);
    return 0;
}

int SimUsbHost::controlMsg(UsbHandle handle, int requestType, int request, int value, int index,
    char *bytes, int size, int timeout)
{
    QMutexLocker locker(&mutex);
    constexpr const char *operation = "error sending control message";
    int result = 0;
    Handle *h = checkHandle(handle, operation, &result);
    if (!h)
        return result;
    SimDongle *dongle = h->device->dongle;
    // A foreign device has no dongle to answer, so every control message to it stalls.
    if (!dongle)
        return fail(operation, EPIPE);
    // The transfer's cost is slept on the clock before it is carried out, so tests see it in
    // virtual time.
    clk->sleepMs(dongle->transferCostMs());

    SimDongle::Outcome outcome;
    int transferred = 0;
    if (requestType & RequestTypeIn) {
        SimDongle::Reply reply {};
        outcome = dongle->vendorRequest(request, value, index, &reply);
        if (outcome == SimDongle::Outcome::Ok) {
            // At most ReplySize bytes are copied, fewer when the caller's buffer is smaller; a
            // negative size copies none and returns 0.
            transferred = qBound(0, size, SimDongle::ReplySize);
            std::memcpy(bytes, reply.data(), static_cast<size_t>(transferred));
        }
    } else if (request >= PassThroughFirst && request <= PassThroughLast) {
        outcome = dongle->passThroughOut(
            request, value & 0xFFFF, index & 0xFFFF, QByteArray(bytes, qMax(size, 0)));
        transferred = qMax(size, 0);
    } else {
        outcome = SimDongle::Outcome::Stall;
    }

    switch (outcome) {
    case SimDongle::Outcome::Ok:
        return transferred;
    case SimDongle::Outcome::Failed:
        return fail(operation, EIO);
    case SimDongle::Outcome::Silent:
        // A silent dongle makes the caller wait the whole timeout on the clock before ETIMEDOUT.
        clk->sleepMs(timeout);
        return fail(operation, ETIMEDOUT);
    case SimDongle::Outcome::Stall:
        return fail(operation, EPIPE);
    case SimDongle::Outcome::Gone:
        break;
    }
    // Gone leaves the switch and fails as a vanished device.
    return fail(operation, ENODEV);
}

int SimUsbHost::bulkWrite(UsbHandle handle, int endpoint, const char *bytes, int size, int timeout)
{
    QMutexLocker locker(&mutex);
    // The endpoint is part of the message, e.g. "error writing to bulk endpoint 2".
    const QByteArray operation
        = QByteArray("error writing to bulk endpoint ") + QByteArray::number(endpoint);
    int result = 0;
    Handle *h = checkHandle(handle, operation.constData(), &result);
    if (!h)
        return result;
    SimDongle *dongle = h->device->dongle;
    if (!dongle)
        return fail(operation.constData(), EPIPE);
    clk->sleepMs(dongle->transferCostMs());
    switch (dongle->bulkWrite(endpoint, QByteArray(bytes, qMax(size, 0)))) {
    case SimDongle::Outcome::Ok:
        return qMax(size, 0);
    case SimDongle::Outcome::Failed:
        return fail(operation.constData(), EIO);
    case SimDongle::Outcome::Silent:
        clk->sleepMs(timeout);
        return fail(operation.constData(), ETIMEDOUT);
    case SimDongle::Outcome::Stall:
        return fail(operation.constData(), EPIPE);
    case SimDongle::Outcome::Gone:
        break;
    }
    return fail(operation.constData(), ENODEV);
}

int SimUsbHost::getStringSimple(UsbHandle handle, int index, char *buffer, std::size_t length)
{
    QMutexLocker locker(&mutex);
    constexpr const char *operation = "error sending control message";
    int result = 0;
    Handle *h = checkHandle(handle, operation, &result);
    if (!h)
        return result;
    // Counted once the handle passes its checks, even when no string follows.
    ++stringReads;
    const QByteArray text = h->device->dongle ? h->device->dongle->usbString(index) : QByteArray();
    // A missing string, or a foreign device, fails with EPIPE.
    if (text.isEmpty())
        return fail(operation, EPIPE);
    // A zero-length buffer gets nothing written, not even the terminator.
    if (length == 0)
        return 0;
    // Leaves room for the terminator: a 5-byte string into a 4-byte buffer copies 3 bytes and
    // returns 3.
    const int copied = qMin(text.size(), static_cast<int>(length) - 1);
    std::memcpy(buffer, text.constData(), static_cast<size_t>(copied));
    buffer[copied] = '\0';
    return copied;
}

QString SimUsbHost::errorText() const
{
    // The message of the last failure stays until the next failure replaces it; successful calls
    // do not clear it.
    QMutexLocker locker(&mutex);
    return lastError;
}

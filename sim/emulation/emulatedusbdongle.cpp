/*
 * Emulates a dongle's usbdevfs node on a umockdev test bed: plug writes the device's sysfs and
 * udev record and attaches an ioctl handler, whose signals send each ioctl through answer to the
 * rig's simulated USB host. Each opener of the node (a umockdev client) gets an entry in clients,
 * guarded by clientsMutex, holding a host handle opened at its first ioctl and the URBs submitted
 * but not yet reaped. The atomic plugIn counter, bumped by both plug and unplug, tags each client
 * with the plug-in it belongs to, so an old opener gets ENODEV after a re-plug. Descriptor reads
 * come from bytes built once per generation; strings and all other control transfers go through
 * the simulated host.
 */
#include "sim/emulation/emulatedusbdongle.h"

#include "usbd/clock.h"
#include "usbd/dongletype.h"

#include <QFile>

#include "sim/emulation/umockdevapi.h"
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

namespace {
constexpr int GetDescriptor = 6;
constexpr int StandardDeviceToHost = 0x80;
constexpr int StringDescriptor = 3;
constexpr int EnglishLanguage = 0x0409;

// The dongles' USB descriptors: one configuration; the updater dongle has
// the bulk OUT endpoint 1 on interface 1 that its bootloader entry uses.
QByteArray descriptorsFor(SimDongle::Generation generation)
{
    // Only V1Updater gets the updater layout and product ID; every other generation is described
    // as the second-generation dongle.
    const bool updater = generation == SimDongle::Generation::V1Updater;
    const quint16 product = updater ? DongleUsbId::ProductV1Updater : DongleUsbId::ProductV2;
    // The device part is 8 + 2 (vendor) + 2 (product) + 6 bytes = 18, which is why control splits
    // the descriptors at 18.
    QByteArray device = QByteArray::fromHex("12011001ff000008");
    device.append(char(DongleUsbId::VendorId & 0xff)).append(char(DongleUsbId::VendorId >> 8));
    device.append(char(product & 0xff)).append(char(product >> 8));
    device.append(QByteArray::fromHex("0001010200"
                                      "01"));
    const QByteArray interfaces = updater ? QByteArray::fromHex("090400000000000000"
                                                                "090401000100000000"
                                                                "0705010240000a")
                                          : QByteArray::fromHex("090400000000000000");
    // The configuration header is 2 + 2 (total) + 1 + 4 bytes = 9; with the updater's 9 + 9 + 7
    // bytes of interfaces the total is 34, otherwise 9 + 9 = 18.
    const int total = 9 + interfaces.size();
    QByteArray configuration = QByteArray::fromHex("0902");
    configuration.append(char(total & 0xff)).append(char(total >> 8));
    // The interface count byte matches the number of interface records in interfaces: two for the
    // updater, one otherwise.
    configuration.append(char(updater ? 2 : 1)).append(QByteArray::fromHex("0100803c"));
    return device + configuration + interfaces;
}
} // namespace

// Must run before any dongle's plug: the dongle's record places it under this root hub's sysfs
// path.
void addEmulatedUsbBus(UMockdevTestbed *bed)
{
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(bed,
            "P: /devices/pci0000:00/usb1\n"
            "N: bus/usb/001/001=12010002090001406B1D02000000000000010902190001010"
            "0E0000904000001090000000705810304000C\n"
            "E: DEVNAME=/dev/bus/usb/001/001\n"
            "E: SUBSYSTEM=usb\n"
            "E: DEVTYPE=usb_device\n"
            "A: idVendor=1d6b\n"
            "A: idProduct=0002\n"
            "A: busnum=1\n"
            "A: devnum=1\n",
            &error))
        qFatal("test bed: %s", error->message);
}

// The simulated dongle is plugged into the rig here, once; plug and unplug only change what the
// test bed shows.
EmulatedUsbDongle::EmulatedUsbDongle(UMockdevTestbed *bed, SimDongle::Generation generation)
    : rig(generation, SimUnitModel::full(2), &Clock::real()),
      bed(bed),
      descriptors(descriptorsFor(generation))
{
    rig.dongle.plug();
}

EmulatedUsbDongle::~EmulatedUsbDongle()
{
    // unplug clears node, so a dongle already unplugged is not removed a second time.
    if (!node.isEmpty())
        unplug();
}

void EmulatedUsbDongle::plug()
{
    // deviceNumber starts at 1 (the root hub's own number) and is raised before use, so the first
    // plug-in is device 002 at /dev/bus/usb/001/002 with sysfs path
    // /sys/devices/pci0000:00/usb1/1-2, the second 003 and so on.
    ++deviceNumber;
    const QString nodeName
        = QStringLiteral("bus/usb/001/%1").arg(deviceNumber, 3, 10, QLatin1Char('0'));
    sysfs = QStringLiteral("/sys/devices/pci0000:00/usb1/1-%1").arg(deviceNumber);
    node = QLatin1Char('/') + QStringLiteral("dev/") + nodeName;
    const quint16 product = rig.dongle.generation() == SimDongle::Generation::V1Updater
        ? DongleUsbId::ProductV1Updater
        : DongleUsbId::ProductV2;
    // The product ID as four lower-case hex digits, zero-padded, used both as the udev model ID
    // and as the idProduct attribute.
    const QString ids = QString::number(product, 16).rightJustified(4, QLatin1Char('0'));
    // QString::arg with several strings fills %1 to %7 in order; sysfs.mid(4) drops "/sys" so the
    // P: line has the same form as the root hub's.
    const QString record
        = QStringLiteral("P: %1\n"
                         "N: %2=%3\n"
                         "E: DEVNAME=%4\n"
                         "E: SUBSYSTEM=usb\n"
                         "E: DEVTYPE=usb_device\n"
                         "E: BUSNUM=001\n"
                         "E: DEVNUM=%5\n"
                         "E: ID_VENDOR_ID=16c0\n"
                         "E: ID_MODEL_ID=%6\n"
                         "A: idVendor=16c0\n"
                         "A: idProduct=%6\n"
                         "A: busnum=1\n"
                         "A: devnum=%7\n"
                         "A: manufacturer=Ravix\n"
                         "A: product=Ravix Dongle\n"
                         "A: speed=12\n")
              .arg(sysfs.mid(4), nodeName, QString::fromLatin1(descriptors.toHex().toUpper()), node,
                  QString::number(deviceNumber).rightJustified(3, QLatin1Char('0')), ids,
                  QString::number(deviceNumber));
    GError *error = nullptr;
    // Clients that first appear from now on record this new value; any earlier client keeps its
    // older one and is refused in handleFor.
    plugIn.fetch_add(1);
    handler = umockdev_ioctl_base_new();
    // Both signals carry this object as their user data, so the handler must stay connected only
    // while the object lives; unplug drops the handler.
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&EmulatedUsbDongle::handleIoctl), this);
    g_signal_connect(
        handler, "client-vanished", G_CALLBACK(&EmulatedUsbDongle::clientVanished), this);
    if (!umockdev_testbed_attach_ioctl(bed, node.toUtf8().constData(), handler, &error))
        qFatal("test bed: %s", error->message);
    // The node appears once its ioctls are answered.
    if (!umockdev_testbed_add_from_string(bed, record.toUtf8().constData(), &error))
        qFatal("test bed: %s", error->message);
    umockdev_testbed_uevent(bed, sysfs.toUtf8().constData(), "add");
}

void EmulatedUsbDongle::unplug()
{
    // Handles of this plug-in fail from now on, as the kernel's do.
    plugIn.fetch_add(1);
    // The remove event goes out before the device and its node disappear, while the sysfs path
    // still exists.
    umockdev_testbed_uevent(bed, sysfs.toUtf8().constData(), "remove");
    umockdev_testbed_detach_ioctl(bed, node.toUtf8().constData(), nullptr);
    umockdev_testbed_remove_device(bed, sysfs.toUtf8().constData());
    g_object_unref(handler);
    handler = nullptr;
    node.clear();
}

// Returns TRUE for every request so that umockdev leaves each ioctl to this handler; answer
// completes every one, unknown requests with 0.
int EmulatedUsbDongle::handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    static_cast<EmulatedUsbDongle *>(self)->answer(client);
    return TRUE;
}

// Runs when an opener closes the node: closes its host handle, drops the references submitUrb took
// on its unreaped URBs and forgets the client.
void EmulatedUsbDongle::clientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    auto *dongle = static_cast<EmulatedUsbDongle *>(self);
    std::lock_guard<std::mutex> lock(dongle->clientsMutex);
    const auto found = dongle->clients.find(client);
    if (found == dongle->clients.end())
        return;
    if (found->second.handle)
        dongle->rig.usbHost.close(found->second.handle);
    for (UMockdevIoctlData *urb : found->second.submitted)
        g_object_unref(urb);
    dongle->clients.erase(found);
}

// The simulated host's handle for this opener of the node, opened at its
// first ioctl; null once its plug-in is over.
UsbHandle EmulatedUsbDongle::handleFor(UMockdevIoctlClient *client)
{
    // Also taken by submitUrb, reapUrb and clientVanished, which touch the same map.
    std::lock_guard<std::mutex> lock(clientsMutex);
    auto found = clients.find(client);
    if (found == clients.end()) {
        Client fresh;
        fresh.plugIn = plugIn;
        found = clients.emplace(client, fresh).first;
    }
    Client &known = found->second;
    if (known.plugIn != plugIn)
        return nullptr;
    // A handle that could not be opened stays null, so the search is tried again on the client's
    // next ioctl; if several devices carry the vendor ID, the last one opened is kept.
    if (!known.handle) {
        SimUsbHost &host = rig.usbHost;
        host.findBusses();
        host.findDevices();
        for (const UsbDeviceEntry &entry : host.devices())
            if (entry.vendorId == DongleUsbId::VendorId)
                known.handle = host.open(entry);
    }
    return known.handle;
}

void EmulatedUsbDongle::answer(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const UsbHandle handle = handleFor(client);
    // Covers both an opener from an earlier plug-in and a dongle the simulated host cannot find.
    if (!handle) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    int error = 0;
    long result = 0;
    switch (request) {
    case USBDEVFS_CONTROL:
        result = control(client, handle, &error);
        break;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLAIMINTERFACE: {
        // Both ioctls pass a pointer to an unsigned number (the configuration or the interface),
        // which is read from the client's memory here.
        UMockdevIoctlData *value = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
        const int number = static_cast<int>(*reinterpret_cast<unsigned *>(value->data));
        result = request == USBDEVFS_SETCONFIGURATION ? rig.usbHost.setConfiguration(handle, number)
                                                      : rig.usbHost.claimInterface(handle, number);
        // The simulated host reports failure through a negative result and errno, the same way a
        // system call does.
        error = result < 0 ? errno : 0;
        break;
    }
    case USBDEVFS_SUBMITURB:
        result = submitUrb(client, handle, &error);
        break;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        result = reapUrb(client, &error);
        break;
    default:
        // Connection information and the like: nothing the dongle answers.
        break;
    }
    // A negative result becomes the -1 a failing ioctl returns, with error as its errno; a
    // successful one returns the result itself, a byte count for control transfers.
    umockdev_ioctl_client_complete(client, result < 0 ? -1 : result, error);
}

long EmulatedUsbDongle::control(UMockdevIoctlClient *client, UsbHandle handle, int *error)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // The transfer struct holds a pointer to the client's data buffer; resolving it with wLength
    // bytes makes bytes refer to that buffer, and data written there goes back to the client.
    UMockdevIoctlData *transferData
        = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
    auto *transfer = reinterpret_cast<usbdevfs_ctrltransfer *>(transferData->data);
    const int length = transfer->wLength;
    UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(
        transferData, offsetof(usbdevfs_ctrltransfer, data), static_cast<gsize>(length), nullptr);
    char *bytes = reinterpret_cast<char *>(buffer->data);

    if (transfer->bRequestType == StandardDeviceToHost && transfer->bRequest == GetDescriptor) {
        QByteArray descriptor;
        if (transfer->wValue >> 8 != StringDescriptor) {
            // Type 1 (device) gets the first 18 bytes; every other non-string type gets the rest,
            // configuration with its interfaces and endpoint.
            descriptor = transfer->wValue >> 8 == 1 ? descriptors.left(18) : descriptors.mid(18);
        } else if ((transfer->wValue & 0xff) == 0) {
            // String index 0 is the list of supported languages, here US English only, four bytes
            // in all.
            descriptor = QByteArray::fromHex("0403")
                             .append(char(EnglishLanguage & 0xff))
                             .append(char(EnglishLanguage >> 8));
        } else {
            // Through the simulated host, so that a dongle gone says so.
            char text[126];
            const int n
                = rig.usbHost.getStringSimple(handle, transfer->wValue & 0xff, text, sizeof text);
            if (n < 0) {
                *error = errno ? errno : EIO;
                return -1;
            }
            descriptor.append(char(2 + 2 * n)).append(char(StringDescriptor));
            // Each character becomes two bytes, the second zero; "Ravix" (n = 5) gives a 12-byte
            // descriptor.
            for (int i = 0; i < n; ++i)
                descriptor.append(text[i]).append('\0');
        }
        // A short request is truncated: a 9-byte read of the 34-byte updater configuration copies
        // 9 bytes and returns 9.
        const int n = std::min(length, static_cast<int>(descriptor.size()));
        std::copy_n(descriptor.constData(), n, bytes);
        return n;
    }
    // Every other request, in either direction, goes to the simulated host with the client's
    // timeout; for reads the answer lands straight in the client's buffer.
    const int result = rig.usbHost.controlMsg(handle, transfer->bRequestType, transfer->bRequest,
        transfer->wValue, transfer->wIndex, bytes, length, static_cast<int>(transfer->timeout));
    if (result < 0)
        *error = errno ? errno : EIO;
    return result;
}

// A bulk transfer (the updater dongle's bootloader entry): done at once, its
// result in the URB, which the next reap hands back.
long EmulatedUsbDongle::submitUrb(UMockdevIoctlClient *client, UsbHandle handle, int *error)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto *urb = reinterpret_cast<usbdevfs_urb *>(urbData->data);
    // Only bulk transfers to an OUT endpoint are served; an IN endpoint has bit 0x80 set.
    if (urb->type != USBDEVFS_URB_TYPE_BULK || (urb->endpoint & 0x80)) {
        *error = EINVAL;
        return -1;
    }
    UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
    // The write is done before the ioctl returns, with a fixed 500 ms timeout instead of any the
    // URB carries.
    const int written = rig.usbHost.bulkWrite(handle, urb->endpoint,
        reinterpret_cast<const char *>(buffer->data), urb->buffer_length, 500);
    urb->actual_length = written < 0 ? 0 : written;
    // The URB's status holds the negative errno of a failed write, as a completed URB does; the
    // submit itself still succeeds.
    urb->status = written < 0 ? -(errno ? errno : EIO) : 0;
    std::lock_guard<std::mutex> lock(clientsMutex);
    // The extra reference keeps the URB's data alive until reapUrb or clientVanished drops it.
    clients[client].submitted.push_back(static_cast<UMockdevIoctlData *>(g_object_ref(urbData)));
    return 0;
}

long EmulatedUsbDongle::reapUrb(UMockdevIoctlClient *client, int *error)
{
    UMockdevIoctlData *urbData = nullptr;
    {
        std::lock_guard<std::mutex> lock(clientsMutex);
        // URBs are reaped in the order they were submitted.
        std::vector<UMockdevIoctlData *> &submitted = clients[client].submitted;
        if (submitted.empty()) {
            *error = EAGAIN;
            return -1;
        }
        urbData = submitted.front();
        submitted.erase(submitted.begin());
    }
    // The reaped pointer is the client's own URB.
    umockdev_ioctl_data_set_ptr(umockdev_ioctl_client_get_arg(client), 0, urbData);
    // Balances the reference taken in submitUrb.
    g_object_unref(urbData);
    return 0;
}

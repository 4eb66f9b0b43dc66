#include "usbd/libusbhost.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>
#include <usb.h>

namespace {
usb_dev_handle *native(UsbHandle handle)
{
    return reinterpret_cast<usb_dev_handle *>(handle);
}

// libusb 0.1 dereferences the handle; a missing one is refused here instead.
constexpr int NoHandle = -ENODEV;

// Where udev creates the USB device nodes that libusb opens.
constexpr const char *UsbDeviceRoot = "/dev/bus/usb";

// Whether this user may write to the device's node. A node that is not there
// (libusb using another device root) is left to libusb to judge.
bool nodeWritable(const struct usb_device *device)
{
    QByteArray node(UsbDeviceRoot);
    node.append('/').append(device->bus->dirname).append('/').append(device->filename);
    if (::access(node.constData(), R_OK | W_OK) == 0)
        return true;
    return errno != EACCES && errno != EPERM;
}
} // namespace

int LibUsbHost::findBusses()
{
    return usb_find_busses();
}

int LibUsbHost::findDevices()
{
    return usb_find_devices();
}

std::vector<UsbDeviceEntry> LibUsbHost::devices()
{
    std::vector<UsbDeviceEntry> found;
    for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device *device = bus->devices; device; device = device->next) {
            UsbDeviceEntry entry;
            entry.vendorId = device->descriptor.idVendor;
            entry.productId = device->descriptor.idProduct;
            entry.device = device;
            found.push_back(entry);
        }
    }
    return found;
}

// Debian's libusb 0.1 opens a node it may not write to read-only, and usb_open
// succeeds; every transfer then fails with EPERM. Such a device is refused here
// with EACCES instead, as a failed open of the node would, so the dongle link
// can tell the user about the permission rather than about a silent dongle.
UsbHandle LibUsbHost::open(const UsbDeviceEntry &entry)
{
    if (!entry.device) {
        errno = ENODEV;
        return nullptr;
    }
    auto *device = static_cast<struct usb_device *>(entry.device);
    usb_dev_handle *handle = usb_open(device); // on failure errno tells why
    if (!handle)
        return nullptr;
    if (!nodeWritable(device)) {
        usb_close(handle);
        errno = EACCES;
        return nullptr;
    }
    return reinterpret_cast<UsbHandle>(handle);
}

int LibUsbHost::close(UsbHandle handle)
{
    return handle ? usb_close(native(handle)) : NoHandle;
}

int LibUsbHost::setConfiguration(UsbHandle handle, int configuration)
{
    return handle ? usb_set_configuration(native(handle), configuration) : NoHandle;
}

int LibUsbHost::claimInterface(UsbHandle handle, int interface)
{
    return handle ? usb_claim_interface(native(handle), interface) : NoHandle;
}

int LibUsbHost::controlMsg(UsbHandle handle, int requestType, int request, int value, int index,
    char *bytes, int size, int timeout)
{
    if (!handle)
        return NoHandle;
    return usb_control_msg(
        native(handle), requestType, request, value, index, bytes, size, timeout);
}

int LibUsbHost::bulkWrite(UsbHandle handle, int endpoint, const char *bytes, int size, int timeout)
{
    return handle ? usb_bulk_write(native(handle), endpoint, bytes, size, timeout) : NoHandle;
}

int LibUsbHost::getStringSimple(UsbHandle handle, int index, char *buffer, std::size_t length)
{
    return handle ? usb_get_string_simple(native(handle), index, buffer, length) : NoHandle;
}

QString LibUsbHost::errorText() const
{
    return QString::fromLocal8Bit(usb_strerror());
}

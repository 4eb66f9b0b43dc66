#include "usbd/libusbhost.h"

#include <cerrno>
#include <usb.h>

namespace {
usb_dev_handle *native(UsbHandle handle)
{
    return reinterpret_cast<usb_dev_handle *>(handle);
}

// libusb 0.1 dereferences the handle; a missing one is refused here instead.
constexpr int NoHandle = -ENODEV;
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

UsbHandle LibUsbHost::open(const UsbDeviceEntry &entry)
{
    if (!entry.device)
        return nullptr;
    return reinterpret_cast<UsbHandle>(usb_open(static_cast<struct usb_device *>(entry.device)));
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

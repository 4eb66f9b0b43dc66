#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <vector>

// The libusb 0.1 calls the dongle link makes, behind one interface so the
// simulated dongles can stand in for the hardware. Results follow libusb 0.1:
// a negative value is a failure, errorText() describes the last one.
struct UsbDeviceHandle; // opaque; the real host casts its usb_dev_handle*
using UsbHandle = UsbDeviceHandle *;

struct UsbDeviceEntry
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    void *device = nullptr; // host-specific identity of the device (usb_device* for libusb)
};

class UsbHost
{
public:
    virtual ~UsbHost() = default;

    virtual int findBusses() = 0; // usb_find_busses: number of changes since the last call
    virtual int findDevices() = 0; // usb_find_devices: number of changes since the last call
    // usb_get_busses walked bus by bus, device by device, as last refreshed.
    virtual std::vector<UsbDeviceEntry> devices() = 0;
    virtual UsbHandle open(const UsbDeviceEntry &entry) = 0; // null on failure
    virtual int close(UsbHandle handle) = 0;
    virtual int setConfiguration(UsbHandle handle, int configuration) = 0;
    virtual int claimInterface(UsbHandle handle, int interface) = 0;
    virtual int controlMsg(UsbHandle handle, int requestType, int request, int value, int index,
        char *bytes, int size, int timeout)
        = 0;
    virtual int bulkWrite(UsbHandle handle, int endpoint, const char *bytes, int size, int timeout)
        = 0;
    virtual int getStringSimple(UsbHandle handle, int index, char *buffer, std::size_t length) = 0;
    virtual QString errorText() const = 0;
};

#pragma once

#include "usbd/usbhost.h"

// The production USB host: the libusb 0.1 library. The program calls usb_init
// once at start-up before the first Usbd is made. A failed open leaves its
// cause in errno (EACCES when this user may not write to the device).
class LibUsbHost : public UsbHost
{
public:
    int findBusses() override;
    int findDevices() override;
    std::vector<UsbDeviceEntry> devices() override;
    UsbHandle open(const UsbDeviceEntry &entry) override;
    int close(UsbHandle handle) override;
    int setConfiguration(UsbHandle handle, int configuration) override;
    int claimInterface(UsbHandle handle, int interface) override;
    int controlMsg(UsbHandle handle, int requestType, int request, int value, int index,
        char *bytes, int size, int timeout) override;
    int bulkWrite(
        UsbHandle handle, int endpoint, const char *bytes, int size, int timeout) override;
    int getStringSimple(UsbHandle handle, int index, char *buffer, std::size_t length) override;
    QString errorText() const override;
};

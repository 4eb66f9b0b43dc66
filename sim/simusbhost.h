#pragma once

#include "usbd/usbhost.h"

#include <QRecursiveMutex>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

class Clock;
class SimDongle;

// The libusb 0.1 host with simulated dongles on its busses. Change counts
// follow libusb 0.1: the first usb_find_busses reports every bus, device lists
// change only when usb_find_devices is called, and plugging or unplugging a
// device counts as one change each. A handle of a device that was unplugged
// (or re-enumerated) fails every call with "No such device". A failed call
// leaves its error in errno, as libusb 0.1 does; a dongle refusing opens
// fails usb_open with its refusal errno.
class SimUsbHost : public UsbHost
{
public:
    explicit SimUsbHost(Clock *clock);
    ~SimUsbHost() override;

    // Makes a libusb dongle known to this host; it shows up while it is plugged.
    // The dongle must outlive the host. Devices are listed bus by bus, each bus in
    // the order the devices were plugged.
    void addDongle(SimDongle *dongle, int bus = 0);
    void removeDongle(SimDongle *dongle);
    // A device of another maker (or another product) on a bus; it stays plugged.
    void addForeignDevice(quint16 vendorId, quint16 productId, int bus = 0);
    void setBusCount(int count); // at least 1; default 1

    int openHandles() const; // handles opened and not yet closed
    int findBussesCalls() const;
    int findDevicesCalls() const;
    int descriptorReads() const; // usb_get_string_simple calls that reached a device

    // UsbHost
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

private:
    struct Registered; // a dongle or foreign device known to the host
    struct Device; // one enumeration of a device, as usb_get_busses lists it
    struct Handle;
    std::vector<Device> present() const;
    Handle *checkHandle(UsbHandle handle, const char *operation, int *result);
    int fail(const char *operation, int error);

    Clock *clk;
    mutable QRecursiveMutex mutex;
    int busCount = 1;
    int knownBusses = 0;
    std::vector<std::unique_ptr<Registered>> registered;
    std::vector<quint64> knownDevices; // enumerations as of the last findDevices
    std::vector<Device *> listed; // as of the last findDevices, bus by bus
    std::deque<std::unique_ptr<Device>> deviceRecords; // every enumeration ever listed
    std::deque<std::unique_ptr<Handle>> handles; // every handle ever opened
    QString lastError;
    int bussesCalls = 0;
    int devicesCalls = 0;
    int stringReads = 0;
};

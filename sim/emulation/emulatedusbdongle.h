#pragma once

#include "sim/simrig.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

// A first- or second-generation dongle on a umockdev test bed: a USB device
// in the fake sysfs and udev database with its usbdevfs node, whose
// descriptors libusb 0.1 reads from the node and whose ioctls (control
// transfers, set configuration, claim interface, the URBs of bulk writes)
// are answered by the
// simulated dongle and unit of a rig on the real clock.
//
// The ioctls are answered on the test bed's own thread; the rig is touched
// from there only, so the test must leave it alone while the device is plugged.
class EmulatedUsbDongle
{
public:
    EmulatedUsbDongle(UMockdevTestbed *bed, SimDongle::Generation generation);
    ~EmulatedUsbDongle();
    EmulatedUsbDongle(const EmulatedUsbDongle &) = delete;
    EmulatedUsbDongle &operator=(const EmulatedUsbDongle &) = delete;

    // Adds the device (a fresh device number on each plug-in) and sends the
    // udev "add" event; unplug sends "remove", removes it and its node, and
    // every handle of the old plug-in fails from then on with ENODEV.
    void plug();
    void unplug();

    QString nodePath() const { return node; } // /dev/bus/usb/001/NNN
    QString sysfsPath() const { return sysfs; }

    SimRig rig;

private:
    static int handleIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
    static void clientVanished(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
    void answer(UMockdevIoctlClient *client);
    long control(UMockdevIoctlClient *client, UsbHandle handle, int *error);
    long submitUrb(UMockdevIoctlClient *client, UsbHandle handle, int *error);
    long reapUrb(UMockdevIoctlClient *client, int *error);
    UsbHandle handleFor(UMockdevIoctlClient *client);

    UMockdevTestbed *bed;
    UMockdevIoctlBase *handler = nullptr;
    QByteArray descriptors; // device, configuration, interfaces, endpoints
    int deviceNumber = 1;
    QString node;
    QString sysfs;
    std::atomic<int> plugIn { 0 }; // which plug-in new clients belong to

    struct Client
    {
        int plugIn = 0;
        UsbHandle handle = nullptr;
        std::vector<UMockdevIoctlData *> submitted; // URBs done, not yet reaped
    };
    std::mutex clientsMutex;
    std::map<UMockdevIoctlClient *, Client> clients;
};

// USB bus 1 with its root hub, which the dongles are plugged into.
void addEmulatedUsbBus(UMockdevTestbed *bed);

#pragma once

// Which dongle generation Usbd has open; the value of Usbd::usbDongleType.
// Types 3 and 4 share the serial transport, types 1 and 2 libusb.
enum DongleType {
    DongleNone = 0,
    DongleV1Updater = 1, // first-generation "Updater" dongle, libusb
    DongleV2 = 2, // second-generation dongle, libusb
    DongleV3 = 3, // third-generation dongle, FTDI USB-serial
    DongleV3Boot = 4, // third-generation dongle running its bootloader
};

// USB identities of the libusb dongles.
namespace DongleUsbId {
constexpr int VendorId = 0x16C0;
constexpr int ProductV2 = 0x05DC;
constexpr int ProductV1Updater = 0x05E1;
} // namespace DongleUsbId

// The serial dongle announces itself by this USB product description.
constexpr const char *DongleV3Description = "Ravix Dongle v3";
constexpr unsigned DongleV3BaudRate = 57600;

/*
 * Maps between the unit's bytes and the window's combo lists and holds fixed lookup text: power
 * levels, radio modes, directions, add-on board names, MCU models by signature and the firmware
 * update cutoff. List text goes through translate under the TrxTables context; the MCU model names
 * and "-" do not.
 */
#include "device/trxtables.h"

#include <QCoreApplication>

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("TrxTables", source);
}

// Indexed by 2 × mode byte + (1 with 5.8 GHz radio).
constexpr int kModeIndexTable[16] = { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 3, 5 };
constexpr int kHighestModeByte = 7;

constexpr int kDirectionSetByPin10 = 2;

// The newest firmware that still has an update: 2.1.701.
constexpr int kUpdateMajor = 2;
constexpr int kUpdateMinor = 1;
// The test below uses <=, so 2.1.701 itself still counts as having an update.
constexpr int kUpdateBuild = 701;

} // namespace

QStringList powerLevels24(int protocolVersion)
{
    if (protocolVersion == 0)
        return { text("375mW 5 Bars"), text("100mW 4 Bars"), text("25mW 3 Bars"),
            text("Low 2 Bars") };
    return { text("500mW 5 Bars"), text("375mW 4 Bars"), text("100mW 3 Bars"),
        text("25mW 2 Bars") };
}

QStringList powerLevels58()
{
    return { text("500mW 5 Bars"), text("140mW 4 Bars"), text("35mW 3 Bars"), text("10mW 2 Bars") };
}

QStringList noPowerLevels()
{
    return { QStringLiteral("-") };
}

QStringList radioModeList(const TrxCapabilities &capabilities, int protocolVersion)
{
    // The order is the contract with radioModeByteFromIndex and the mode table; the 5.8 GHz
    // entries shift the repeater entries up, making the lists 3, 4 or 6 long.
    QStringList modes { text("K7 Compatibility Mode"), text("K8 Compatibility Mode"),
        text("K8X 2.4GHz") };
    if (capabilities.has58GHz)
        modes << text("K8X 5.8GHz");
    if (protocolVersion >= 2) {
        modes << text("K8X 2.4GHz Repeater");
        if (capabilities.has58GHz)
            modes << text("K8X 5.8GHz Repeater");
    }
    return modes;
}

QStringList directionList()
{
    return { text("Transmitter"), text("Receiver"), text("Set by Pin 10") };
}

int radioModeIndexFromByte(int modeByte, bool has58GHz)
{
    if (modeByte < 0 || modeByte > kHighestModeByte)
        return -1;
    return kModeIndexTable[2 * modeByte + (has58GHz ? 1 : 0)];
}

int radioModeByteFromIndex(int index, int protocolVersion, bool has58GHz)
{
    if (index < 0)
        return -1;
    // Protocol-1 firmware takes the mode's position in this list and reports
    // the mode byte standing for it, which the table above maps back here.
    if (protocolVersion == 1)
        return index;
    // Example: without 5.8 GHz, index 2 gives byte 4 and index 3 (2.4 GHz repeater) gives byte 6.
    // With 5.8 GHz, index + 2 gives bytes 4, 5, 6 and 7 for indexes 2 to 5. The mode table maps
    // each of these back to the same index.
    if (index == 0)
        return 0;
    if (index == 1)
        return 2;
    if (has58GHz)
        return index + 2;
    return index == 2 ? 4 : 6;
}

int directionIndexAtLoad(int directionByte, int pin10Byte, int protocolVersion)
{
    // On protocol 1, a pin-10 byte of 1 overrides slot 6 and selects index 2, whatever slot 6
    // holds.
    if (protocolVersion == 1)
        return pin10Byte == 1 ? kDirectionSetByPin10 : directionByte;
    if (protocolVersion == 2)
        return directionByte;
    // Protocol 0 and any protocol above 2 give no direction.
    return -1;
}

QString addonBoardText(int code)
{
    switch (code) {
    case 1:
        return text("Development Board");
    case 2:
        return text("Addon P1 X11");
    case 3:
        return text("P2 Micro");
    case 4:
        return text("Addon P2 X1");
    default:
        return text("Unknown");
    }
}

QString getModelFromSignature(const QString &signature)
{
    static const struct
    {
        const char *signature;
        const char *model;
    } kModels[] = {
        { "001E9609", "ATMega644A" },
        { "001E960A", "ATMega644PA" },
        { "001E9706", "ATMega1284" },
        { "001E9705", "ATMega1284P" },
    };
    // The signature must match exactly, case included.
    for (const auto &entry : kModels) {
        if (signature == QLatin1String(entry.signature))
            return QString::fromLatin1(entry.model);
    }
    return text("Unknown");
}

bool firmwareUpdateAvailable(const TrxVersion &firmware)
{
    // Compared field by field: 2.0.900 has an update because its minor is lower, 2.1.702 has none,
    // and 3.0.0 has none because its major is higher.
    if (firmware.majorVersion != kUpdateMajor)
        return firmware.majorVersion < kUpdateMajor;
    if (firmware.minorVersion != kUpdateMinor)
        return firmware.minorVersion < kUpdateMinor;
    return firmware.build <= kUpdateBuild;
}

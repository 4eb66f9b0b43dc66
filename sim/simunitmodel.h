#pragma once

#include <QByteArray>
#include <QtGlobal>

// The settings a unit keeps in working memory and in its permanent store.
struct SimUnitSettings
{
    quint8 direction = 0; // 0 transmitter, 1 receiver, 2 set by pin 10 (protocol 2)
    quint8 radioMode = 4; // mode byte 0..7
    quint8 adaptiveHopping = 1;
    quint8 settingsSlot10 = 0x5A; // opaque byte the PC carries through
    quint8 downstreamRdm = 0;
    quint8 pin10Select = 0; // protocol 1
    quint8 enable58 = 0;
    QByteArray mask24 = QByteArray(11, '\0'); // 88 frequency bits, bit f%8 of byte f/8
    quint8 power24 = 0;
    QByteArray mask58 = QByteArray(11, '\0');
    quint8 power58 = 0;
    QByteArray label = QByteArray(32, '\0'); // 32 Latin-1 bytes

    bool operator==(const SimUnitSettings &other) const;
    bool operator!=(const SimUnitSettings &other) const { return !(*this == other); }
};

// Everything that describes a simulated transceiver unit. Byte arrays are
// resized to their wire widths when a unit takes the model.
struct SimUnitModel
{
    int protocol = 2; // command protocol 0, 1 or 2

    // Capabilities (reply to command 9).
    bool has24GHz = true;
    bool has58GHz = true;
    bool hasDownstreamRdm = true;
    bool hasHopTable = true;
    bool hasAdaptiveMask = true;
    bool hasRadioId = true;
    bool hasDeviceLabel = true;
    bool supportsAutoReboot = true;
    bool hasAddonBoard = true;
    bool hasEnable58Setting = true; // capabilities reply of length 20 instead of 19
    quint8 capabilitySlot7 = 0;
    quint8 capabilitySlot8 = 0;

    // Identity (reply to command 10).
    QByteArray serialNumber = QByteArray::fromHex("001a2b3c4d"); // 5 bytes
    QByteArray mcuSignature = QByteArray::fromHex("001e9705"); // 4 bytes
    QByteArray codeId = QByteArray::fromHex("4b385801"); // 4 bytes
    int firmwareMajor = 2;
    int firmwareMinor = 4;
    int firmwareBuild = 812;
    int bootloaderMajor = 1;
    int bootloaderMinor = 2;
    int bootloaderBuild = 3;
    int hardwareVersion = 3;
    QByteArray modelName = "K8X Dual Band"; // up to 32 bytes on the wire
    quint8 addonBoardCode = 2;

    QByteArray radioId = QByteArray::fromHex("12ab34cd"); // 4 bytes
    QByteArray hopTable; // 84 bytes; empty: a fixed pseudo-random table
    QByteArray adaptiveMask24 = QByteArray::fromHex("0300000000000000000080"); // 11 bytes
    QByteArray adaptiveMask58 = QByteArray::fromHex("00ff0000000000000000f0"); // 11 bytes
    quint32 uptimeAtPowerOnSeconds = 0;

    // The unit's serial bootloader.
    int bootloaderProtocol = 2; // 1 or 2
    quint8 mcuId = 2; // reported by protocol 2; protocol 1 reports none
    quint8 bootloaderFirstAnswer = 0x10; // protocol 2: the answer to the first sum byte
    int bootWindowMs = 2000; // bootloader wait after power-on or reboot; -1: forever

    // Working settings at construction, also the permanent store.
    SimUnitSettings settings;

    // A dual-band unit of the given protocol with every capability.
    static SimUnitModel full(int protocol = 2);
    // A unit of the K7/K8 era: protocol 0, 2.4 GHz only, bootloader protocol 1.
    static SimUnitModel legacy();
};

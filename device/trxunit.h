#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// A firmware or bootloader version: major and minor bytes, 16-bit build.
struct TrxVersion
{
    int majorVersion = 0;
    int minorVersion = 0;
    int build = 0;
};

// Decoded from the reply to command 10 (get device info).
struct TrxIdentity
{
    QByteArray serialNumber; // 5 bytes, reply slot 6 first
    quint32 mcuSignature = 0; // reply slot 11 most significant
    quint32 codeId = 0; // reply slot 15 most significant
    TrxVersion firmwareVersion;
    TrxVersion bootloaderVersion;
    int hardwareVersion = 0;
    QString modelName;
    int addonBoardCode = 0;
};

// Decoded from the reply to command 9 (get capabilities); any non-zero byte means yes.
struct TrxCapabilities
{
    bool has24GHz = false;
    bool has58GHz = false;
    bool hasDownstreamRdm = false;
    bool hasHopTable = false;
    bool hasAdaptiveMask = false;
    bool hasRadioId = false;
    bool hasDeviceLabel = false;
    bool supportsAutoReboot = false;
    bool hasAddonBoard = false;
    bool hasEnable58Setting = false; // the reply is 20 or more slots long
};

// Payload slots 6 to 16 of a settings packet (command 12 reply, command 13).
constexpr int kSettingsPayloadSlots = 11;

// The editable settings. Selections are held as the window's combo indexes,
// -1 meaning no item; the bytes last read from the unit are kept so that a
// write gives back whatever the window does not set.
struct TrxSettings
{
    int direction = -1; // 0 Transmitter, 1 Receiver, 2 Set by Pin 10
    int radioMode = -1; // index into the radio mode list, not the mode byte
    int adaptiveHopping = -1;
    int downstreamRdm = -1;
    int enable58GHz = -1;
    int outputPower24 = -1;
    int outputPower58 = -1;
    quint8 settingsSlot10 = 0; // meaning unknown: carried through unchanged
    quint8 modeByte = 0; // slot 8 as read
    quint8 pin10Select = 0; // slot 13 as read; protocol 1 only
    // Slot 22 of each band's mask reply as read, also when no power item
    // stands for it; 0 for a band never read.
    quint8 power24Read = 0;
    quint8 power58Read = 0;
    std::array<quint8, kSettingsPayloadSlots> lastRead {}; // slots 6 to 16 as read
    QString deviceLabel;
    quint32 radioId = 0; // reply slot 6 most significant
};

// The attached unit as loaded. Masks are the 11 packed bytes of each band.
struct TrxUnit
{
    TrxIdentity identity;
    TrxCapabilities capabilities;
    TrxSettings settings;
    QByteArray mask24;
    QByteArray mask58;
    QByteArray adaptiveMask24;
    QByteArray adaptiveMask58;
    QByteArray hopTable; // 84 bytes in slot order
    quint32 uptimeSeconds = 0;
};

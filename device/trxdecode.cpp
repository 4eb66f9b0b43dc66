/*
 * Decodes unit replies, each a frame addressed by slot, into identity, capabilities, settings,
 * masks, label, radio id, hop table and the uptime of live data frames. Each decoder reads fixed
 * slots from the raw reply pointer, so the caller must pass a whole frame; decodeSettings,
 * decodeCapabilities and isLiveDataFrame also read the length slot. Multi-byte numbers are read
 * big-endian. decodeSettings needs capabilities decoded earlier to know which settings exist.
 */
#include "device/trxdecode.h"

#include "device/trxcommand.h"
#include "device/trxmask.h"
#include "device/trxpacket.h"
#include "device/trxsettingsslots.h"
#include "device/trxtables.h"

#include <QtEndian>

namespace {

using namespace TrxSettingsSlots;

// Device info (command 10).
constexpr int kSlotSerial = 6;
// The serial stays as five raw bytes, not text.
constexpr int kSerialBytes = 5;
constexpr int kSlotMcuSignature = 11;
constexpr int kSlotCodeId = 15;
constexpr int kSlotFirmwareVersion = 19;
constexpr int kSlotBootloaderVersion = 23;
constexpr int kSlotHardwareVersion = 27;
constexpr int kSlotModelLength = 28;
constexpr int kSlotModelText = 29;
// The model length byte is capped at this, so the text ends by slot 60, before the add-on board
// slot 61.
constexpr int kModelMaxLength = 32;
constexpr int kSlotAddonBoard = 61;

// Capabilities (command 9).
constexpr int kSlotHas24GHz = 6;
constexpr int kSlotHas58GHz = 9;
constexpr int kSlotHasDownstreamRdm = 10;
constexpr int kSlotHasHopTable = 11;
constexpr int kSlotHasAdaptiveMask = 12;
constexpr int kSlotHasRadioId = 13;
constexpr int kSlotHasDeviceLabel = 14;
constexpr int kSlotSupportsAutoReboot = 15;
constexpr int kSlotHasAddonBoard = 16;
// Units that know the 5.8 GHz enable setting send a longer capabilities reply.
constexpr int kEnable58ReplyLength = 20;

// A label is always read as 32 bytes; padding is trimmed in decodeDeviceLabel.
constexpr int kDeviceLabelLength = 32;
constexpr int kSlotRadioId = 6;
constexpr int kSlotHopTable = 6;
// The hop table takes slots 6 to 89.
constexpr int kHopTableLength = 84;
constexpr int kSlotUptime = 6;
constexpr int kUptimeBytes = 4;

// Four slots: major, minor, then a big-endian 16-bit build, so bytes 1, 2, 0x01, 0x00 give build
// 256.
TrxVersion versionAt(const quint8 *reply, int slot)
{
    TrxVersion version;
    version.majorVersion = reply[slot];
    version.minorVersion = reply[slot + 1];
    version.build = qFromBigEndian<quint16>(reply + slot + 2);
    return version;
}

QByteArray bytesAt(const quint8 *reply, int slot, int count)
{
    return QByteArray(reinterpret_cast<const char *>(reply + slot), count);
}

bool isPadding(QChar c)
{
    return c.isSpace() || c.isNull();
}

} // namespace

TrxIdentity decodeDeviceInfo(const quint8 *reply)
{
    TrxIdentity identity;
    identity.serialNumber = bytesAt(reply, kSlotSerial, kSerialBytes);
    identity.mcuSignature = qFromBigEndian<quint32>(reply + kSlotMcuSignature);
    identity.codeId = qFromBigEndian<quint32>(reply + kSlotCodeId);
    identity.firmwareVersion = versionAt(reply, kSlotFirmwareVersion);
    identity.bootloaderVersion = versionAt(reply, kSlotBootloaderVersion);
    identity.hardwareVersion = reply[kSlotHardwareVersion];
    const int modelLength = qMin(int(reply[kSlotModelLength]), kModelMaxLength);
    identity.modelName
        = QString::fromLatin1(reinterpret_cast<const char *>(reply + kSlotModelText), modelLength);
    identity.addonBoardCode = reply[kSlotAddonBoard];
    return identity;
}

TrxCapabilities decodeCapabilities(const quint8 *reply)
{
    TrxCapabilities capabilities;
    capabilities.has24GHz = reply[kSlotHas24GHz] != 0;
    capabilities.has58GHz = reply[kSlotHas58GHz] != 0;
    capabilities.hasDownstreamRdm = reply[kSlotHasDownstreamRdm] != 0;
    capabilities.hasHopTable = reply[kSlotHasHopTable] != 0;
    capabilities.hasAdaptiveMask = reply[kSlotHasAdaptiveMask] != 0;
    capabilities.hasRadioId = reply[kSlotHasRadioId] != 0;
    capabilities.hasDeviceLabel = reply[kSlotHasDeviceLabel] != 0;
    capabilities.supportsAutoReboot = reply[kSlotSupportsAutoReboot] != 0;
    capabilities.hasAddonBoard = reply[kSlotHasAddonBoard] != 0;
    // The 5.8 GHz enable setting is known only from the reply's length: a length byte of 20 or
    // more.
    capabilities.hasEnable58Setting = reply[CommandPacket::SlotLength] >= kEnable58ReplyLength;
    return capabilities;
}

void decodeSettings(const quint8 *reply, int protocolVersion, const TrxCapabilities &capabilities,
    TrxSettings &settings)
{
    // Keep only what the reply carries: its payload ends before slot L.
    settings.lastRead.fill(0);
    // The lesser of the length byte and the payload's end: a length of 10 copies only the slots
    // from SlotPayload up to slot 9.
    const int payloadEnd = qMin(
        int(reply[CommandPacket::SlotLength]), CommandPacket::SlotPayload + kSettingsPayloadSlots);
    for (int slot = CommandPacket::SlotPayload; slot < payloadEnd; ++slot)
        settings.lastRead[slot - CommandPacket::SlotPayload] = reply[slot];

    // The raw mode byte is kept so that a mode with no list entry can be written back as read.
    settings.modeByte = reply[kSlotRadioMode];
    settings.settingsSlot10 = reply[kSlotSettings10];
    settings.pin10Select = reply[kSlotPin10Select];
    settings.direction
        = directionIndexAtLoad(reply[kSlotDirection], reply[kSlotPin10Select], protocolVersion);
    settings.radioMode = radioModeIndexFromByte(reply[kSlotRadioMode], capabilities.has58GHz);
    settings.adaptiveHopping = reply[kSlotAdaptiveHopping];
    // Settings the unit does not have are stored as -1.
    settings.downstreamRdm = capabilities.hasDownstreamRdm ? reply[kSlotDownstreamRdm] : -1;
    settings.enable58GHz = capabilities.hasEnable58Setting ? reply[kSlotEnable58] : -1;
}

QByteArray decodeMask(const quint8 *reply)
{
    return bytesAt(reply, kSlotMask, kMaskBytes);
}

int decodeMaskPower(const quint8 *reply)
{
    return reply[kSlotMaskPower];
}

QString decodeRawDeviceLabel(const quint8 *reply)
{
    return QString::fromLatin1(
        reinterpret_cast<const char *>(reply + kSlotDeviceLabel), kDeviceLabelLength);
}

QString decodeDeviceLabel(const quint8 *reply)
{
    // Labels are padded with zero bytes when written; those and white space
    // at either end are not part of the name.
    const QString raw = decodeRawDeviceLabel(reply);
    int first = 0;
    int last = raw.size();
    while (first < last && isPadding(raw.at(first)))
        ++first;
    while (last > first && isPadding(raw.at(last - 1)))
        --last;
    // A label made only of padding gives an empty string.
    return raw.mid(first, last - first);
}

quint32 decodeRadioId(const quint8 *reply)
{
    return qFromBigEndian<quint32>(reply + kSlotRadioId);
}

QByteArray decodeHopTable(const quint8 *reply)
{
    return bytesAt(reply, kSlotHopTable, kHopTableLength);
}

quint32 decodeUptime(const quint8 *frame)
{
    return qFromBigEndian<quint32>(frame + kSlotUptime);
}

bool isLiveDataFrame(const quint8 *frame)
{
    // A live frame echoes command 30 and has a length byte that reaches past the four uptime
    // slots, that is, at least 10.
    return frame[CommandPacket::SlotCommand] == CmdStartLiveData
        && frame[CommandPacket::SlotLength] >= kSlotUptime + kUptimeBytes;
}

/*
 * Builds the byte frames a simulated unit answers with. payloadFor picks the payload for a command
 * from the unit's model and settings, and frame wraps a payload in the six header slots and, from
 * protocol 1, a two-byte checksum. Each helper below lays out one reply slot by slot from slot 6,
 * so index 0 of its array is slot 6. Which replies exist depends on the model's protocol and
 * feature flags, and payloadFor reports commands it cannot answer through its known flag.
 */
#include "sim/simunitreplies.h"

#include "sim/simunit.h"

namespace {
constexpr int MaskWireBytes = 16; // slots 6..21; only the first 11 carry frequencies
constexpr int ModelNameBytes = 32;
constexpr int LabelBytes = 32;
constexpr int HopTableBytes = 84;
constexpr int CapabilitiesLengthWithEnable58 = 20;
constexpr int CapabilitiesLength = 19;
constexpr int SettingsLength = 17;

// Keeps the first 11 mask bytes and pads with zeros to 16; a longer mask is cut to 11, so slots 17
// to 21 always read zero.
QByteArray maskBytes(const QByteArray &mask)
{
    return mask.left(11).leftJustified(MaskWireBytes, '\0', true);
}

// Keeps the low 8 bits, so 0x1234 becomes 0x34; callers shift first when they want a high byte.
char byte(int value)
{
    return static_cast<char>(value & 0xFF);
}

QByteArray capabilities(const SimUnitModel &m)
{
    QByteArray p;
    p.append(byte(m.has24GHz)); // slot 6
    p.append(byte(m.capabilitySlot7));
    p.append(byte(m.capabilitySlot8));
    p.append(byte(m.has58GHz)); // slot 9
    p.append(byte(m.hasDownstreamRdm));
    p.append(byte(m.hasHopTable));
    p.append(byte(m.hasAdaptiveMask));
    p.append(byte(m.hasRadioId));
    p.append(byte(m.hasDeviceLabel));
    p.append(byte(m.supportsAutoReboot));
    p.append(byte(m.hasAddonBoard)); // slot 16
    // The reply's length tells whether the 5.8 GHz enable setting exists.
    const int length = m.hasEnable58Setting ? CapabilitiesLengthWithEnable58 : CapabilitiesLength;
    // Pads the 11 flag bytes with zeros to 14 or 13 bytes, so frame writes 20 or 19 into the
    // length slot.
    return p.leftJustified(length - SimUnitReplies::SlotPayload, '\0');
}

// The 56 payload bytes fill slots 6 to 61; each text is cut or zero-padded to its width, and the
// 16-bit build numbers go high byte first.
QByteArray deviceInfo(const SimUnitModel &m)
{
    QByteArray p;
    p.append(m.serialNumber.leftJustified(5, '\0', true)); // slots 6..10
    p.append(m.mcuSignature.leftJustified(4, '\0', true)); // 11..14
    p.append(m.codeId.leftJustified(4, '\0', true)); // 15..18
    p.append(byte(m.firmwareMajor)).append(byte(m.firmwareMinor)); // 19, 20
    p.append(byte(m.firmwareBuild >> 8)).append(byte(m.firmwareBuild)); // 21, 22
    p.append(byte(m.bootloaderMajor)).append(byte(m.bootloaderMinor)); // 23, 24
    p.append(byte(m.bootloaderBuild >> 8)).append(byte(m.bootloaderBuild)); // 25, 26
    p.append(byte(m.hardwareVersion)); // 27
    p.append(byte(m.modelName.size())); // 28
    p.append(m.modelName.leftJustified(ModelNameBytes, '\0', true)); // 29..60
    p.append(byte(m.addonBoardCode)); // 61
    return p;
}

QByteArray settingsReply(const SimUnitModel &m, const SimUnitSettings &s)
{
    // Starts as 11 zero bytes, slots 6 to 16; slots not set below (7, 11, 15, 16) stay zero.
    QByteArray p(SettingsLength - SimUnitReplies::SlotPayload, '\0');
    p[6 - 6] = byte(s.direction);
    p[8 - 6] = byte(s.radioMode);
    p[9 - 6] = byte(s.adaptiveHopping);
    p[10 - 6] = byte(s.settingsSlot10);
    p[12 - 6] = byte(s.downstreamRdm);
    p[13 - 6] = byte(m.protocol == 1 ? s.pin10Select : 0);
    p[14 - 6] = byte(m.hasEnable58Setting ? s.enable58 : 0);
    return p;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray p;
    for (int shift = 24; shift >= 0; shift -= 8)
        p.append(byte(static_cast<int>(value >> shift)));
    return p;
}

bool isFiveEightMode(quint8 mode)
{
    return mode == 5 || mode == 7; // K8X 5.8GHz and its repeater
}
} // namespace

// Adds the first length bytes and stops early at the frame's end; the quint16 cast wraps modulo
// 65536, so 300 bytes of 0xFF sum to 76500 - 65536 = 10964.
quint16 SimUnitReplies::additiveSum(const QByteArray &frame, int length)
{
    quint16 sum = 0;
    for (int i = 0; i < length && i < frame.size(); ++i)
        sum = static_cast<quint16>(sum + static_cast<quint8>(frame[i]));
    return sum;
}

QByteArray SimUnitReplies::frame(int protocol, int command, const QByteArray &payload)
{
    QByteArray f;
    f.append(char(StartCode)).append(char(SubStartCode));
    const int slotCount = SlotPayload + payload.size();
    // Protocol 0 counts two fewer slots: a 17-byte status payload gives 23 slots and L = 21, while
    // protocol 1 adds the version byte, giving 24 slots and L = 24.
    f.append(byte(protocol < 1 ? slotCount - 2 : slotCount));
    f.append(char(ManufacturerHigh)).append(char(ManufacturerLow));
    f.append(byte(command));
    f.append(payload);
    if (protocol >= 1) {
        // The checksum covers slots 0 to L-1, header and payload, and lands high byte first in
        // slots L and L+1.
        const quint16 sum = additiveSum(f, slotCount);
        f.append(byte(sum >> 8)).append(byte(sum));
    }
    return f;
}

QByteArray SimUnitReplies::statusPayload(const SimUnitModel &model, const SimUnitSettings &settings)
{
    QByteArray p = maskBytes(settings.mask24); // slots 6..21
    p.append(byte(settings.power24)); // slot 22
    if (model.protocol >= 1)
        p.append(byte(model.protocol)); // slot 23
    return p;
}

QByteArray SimUnitReplies::payloadFor(
    int command, const SimUnitModel &m, const SimUnitSettings &s, quint32 uptime, bool *known)
{
    *known = true;
    if (command == SimUnit::CmdGetStatus)
        return statusPayload(m, s);
    // Protocol 0 units answer only the legacy hop-table query, and only when the model has a hop
    // table.
    if (m.protocol < 1) {
        if (command == SimUnit::CmdGetHopTableLegacy && m.hasHopTable)
            return m.hopTable.leftJustified(HopTableBytes, '\0', true);
        *known = false;
        return QByteArray();
    }
    switch (command) {
    case SimUnit::CmdGetCapabilities:
        return capabilities(m);
    case SimUnit::CmdGetDeviceInfo:
        return deviceInfo(m);
    case SimUnit::CmdGetSettings:
        return settingsReply(m, s);
    case SimUnit::CmdGetMask24:
        if (m.has24GHz)
            return maskBytes(s.mask24).append(byte(s.power24));
        break;
    case SimUnit::CmdGetMask58:
        if (m.has58GHz)
            return maskBytes(s.mask58).append(byte(s.power58));
        break;
    case SimUnit::CmdGetHopTable:
        if (m.hasHopTable)
            return m.hopTable.leftJustified(HopTableBytes, '\0', true);
        break;
    case SimUnit::CmdGetAdaptiveMask:
        if (m.hasAdaptiveMask)
            return maskBytes(isFiveEightMode(s.radioMode) ? m.adaptiveMask58 : m.adaptiveMask24);
        break;
    case SimUnit::CmdGetRadioId:
        if (m.hasRadioId)
            return m.radioId.leftJustified(4, '\0', true);
        break;
    case SimUnit::CmdGetDeviceLabel:
        if (m.hasDeviceLabel)
            return s.label.leftJustified(LabelBytes, '\0', true);
        break;
    case SimUnit::CmdStartLiveData:
        if (m.protocol >= 2)
            return bigEndian32(uptime);
        break;
    // A store is acknowledged with an empty payload while known stays true, unlike an unanswerable
    // command, whose empty payload comes with known false.
    case SimUnit::CmdStore:
        return QByteArray();
    default:
        break;
    }
    *known = false;
    return QByteArray();
}

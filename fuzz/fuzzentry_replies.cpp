/*
 * Checks one reply frame against the device layer. The input is cut or zero-padded to one frame,
 * then run through the identity, settings, mask and other reply decoders and the texts made from
 * them, and last through the transport's checksum check. The first step that reports a broken
 * invariant ends the run with its text. One idle transport is built per process and reused by
 * every input.
 */
#include "fuzz/fuzzentry.h"

#include "device/trxdecode.h"
#include "device/trxdisplay.h"
#include "device/trxencode.h"
#include "device/trxmask.h"
#include "device/trxtables.h"
#include "sim/simserialdevice.h"
#include "sim/simusbhost.h"
#include "sim/virtualclock.h"
#include "usbd/usbd.h"

#include <array>
#include <cstring>

namespace {

// A transport with no dongle plugged: checkIntegrity only reads dmxInBuffer.
struct IdleTransport
{
    VirtualClock clock;
    SimUsbHost usbHost { &clock };
    SimSerialDevice serialDevice { &clock };
    Usbd usbd { &usbHost, &serialDevice, &clock };
};

Usbd &transport()
{
    // Built on first use and shared by all inputs; each integrity check overwrites its input
    // buffer first.
    static IdleTransport idle;
    return idle.usbd;
}

QString decodeIdentityTexts(const quint8 *reply)
{
    const TrxIdentity identity = decodeDeviceInfo(reply);
    // The text helpers' results are discarded; they run only so their code sees decoded values.
    serialNumberText(identity.serialNumber);
    getModelFromSignature(hexWordText(identity.mcuSignature));
    hexWordText(identity.codeId);
    versionText(identity.firmwareVersion);
    bootloaderVersionText(identity.bootloaderVersion);
    firmwareUpdateAvailable(identity.firmwareVersion);
    addonBoardText(identity.addonBoardCode);
    if (identity.modelName.size() > 32)
        return QStringLiteral("model name of %1 characters").arg(identity.modelName.size());
    return QString();
}

QString decodeSettingsTexts(const quint8 *reply)
{
    const TrxCapabilities capabilities = decodeCapabilities(reply);
    // Protocols 0, 1 and 2 are each decoded from the same reply with the same capabilities.
    for (int protocol = 0; protocol <= 2; ++protocol) {
        TrxSettings settings;
        decodeSettings(reply, protocol, capabilities, settings);
        radioModeList(capabilities, protocol);
        powerLevels24(protocol);
        // A store writes back what was loaded.
        std::array<quint8, CommandPacket::BufferSize> packet {};
        encodeSettings(packet.data(), settings, protocol, capabilities.has58GHz);
    }
    return QString();
}

QString decodeMaskTexts(const quint8 *reply)
{
    const QByteArray mask = decodeMask(reply);
    // The mask editor unpacks what was read and packs it again on a store.
    if (packMaskEntries(unpackMaskBytes(mask)) != mask)
        return QStringLiteral("mask %1 does not survive unpacking and packing")
            .arg(QString::fromLatin1(mask.toHex()));
    std::array<quint8, CommandPacket::BufferSize> packet {};
    // Both band encoders run on the decoded mask and power; only faults are looked for here.
    encodeMask24(packet.data(), mask, decodeMaskPower(reply), 0, 1);
    encodeMask58(packet.data(), mask, decodeMaskPower(reply), 0);
    return QString();
}

QString decodeOtherTexts(const quint8 *reply)
{
    decodeRawDeviceLabel(reply);
    const QString label = decodeDeviceLabel(reply);
    if (label.size() > 32)
        return QStringLiteral("label of %1 characters").arg(label.size());
    std::array<quint8, CommandPacket::BufferSize> packet {};
    encodeDeviceLabel(packet.data(), label);
    hexWordText(decodeRadioId(reply));
    hopTableLines(decodeHopTable(reply));
    uptimeText(decodeUptime(reply));
    return QString();
}

QString checkTransportIntegrity(const quint8 *reply)
{
    Usbd &usbd = transport();
    std::memcpy(usbd.dmxInBuffer, reply, CommandPacket::BufferSize);
    const int verdict = usbd.checkIntegrity();
    const int length = reply[CommandPacket::SlotLength];
    // Verdicts other than 0 and 1 are reported; for an accepted frame, a length byte of BufferSize
    // - 1 or more would put the checksum's second byte outside the frame.
    if (verdict != 0 && verdict != 1)
        return QStringLiteral("checkIntegrity returned %1").arg(verdict);
    // The checksum of an accepted reply lies in slots L and L+1, inside the frame.
    if (verdict == 1 && length + 1 >= CommandPacket::BufferSize)
        return QStringLiteral("checkIntegrity accepted length %1").arg(length);
    return QString();
}

} // namespace

QString FuzzEntry::replyFrame(const uint8_t *data, size_t size)
{
    std::array<quint8, CommandPacket::BufferSize> frame {};
    // A short input leaves the rest of the frame zero and a long one is cut, so every decoder
    // always reads a full frame.
    std::memcpy(frame.data(), data, qMin(size, frame.size()));
    // The steps run in this order and the first failure text is returned; an empty text means all
    // five passed.
    for (auto step : { decodeIdentityTexts, decodeSettingsTexts, decodeMaskTexts, decodeOtherTexts,
             checkTransportIntegrity }) {
        const QString failure = step(frame.data());
        if (!failure.isEmpty())
            return failure;
    }
    return QString();
}

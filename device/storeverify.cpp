/*
 * Checks after a store that the unit holds what was written. takeReply keeps each read-back reply
 * as a frame trimmed to its length and also decodes it into readBack. differences() lays the
 * set-command again from the meant unit for each group taken, then compares it slot by slot with
 * the reply through a table of Field entries per group. The radio mode is compared on its own, as
 * its byte and its list position need not match. storeVerdictText turns the differences into one
 * line of text.
 */
#include "device/storeverify.h"

#include "device/controltext.h"
#include "device/deployitem.h"
#include "device/trxcommand.h"
#include "device/trxmask.h"
#include "device/trxsettingsslots.h"
#include "device/trxtables.h"
#include "device/unitload.h"
#include "device/unitwriter.h"
#include "usbd/commandpacket.h"

#include <QCoreApplication>
#include <QStringList>
#include <functional>

namespace {

using namespace TrxSettingsSlots;

// A label fills this many slots from kSlotDeviceLabel, zero padded.
constexpr int LabelBytes = 32;
// On this protocol the direction also spans the pin 10 select slot, so both slots must read back
// equal.
constexpr int ProtocolWithPin10Slot = 1;

QString tr(const char *text)
{
    return QCoreApplication::translate("Configurator", text);
}

// A packet or a reply, by slot.
using Frame = QVector<quint8>;

// What the unit reports for one field, or what the packet wrote into it, as
// the window would show it.
using ValueText = std::function<QString(const Frame &frame)>;

// One field of a setting group: where it sits in the set-command and in the
// reply (the same slots), and how to show its value. It holds what was meant
// when the reply's bytes equal the packet's.
struct Field
{
    const char *key;
    const char *name;
    QVector<int> slotNumbers;
    ValueText text;
};

// slotRange(6, 3) gives 6, 7, 8.
QVector<int> slotRange(int first, int count)
{
    QVector<int> range;
    for (int k = 0; k < count; ++k)
        range.append(first + k);
    return range;
}

QString byteText(int value)
{
    return tr("byte %1").arg(value);
}

// An entry of a combo list for a byte, the byte itself where the list has none.
QString listText(const QStringList &list, int index, int byte)
{
    // An index outside the list, such as -1 or one past the last entry, shows as "byte N" instead.
    if (index >= 0 && index < list.size())
        return list.at(index);
    return byteText(byte);
}

QString onOffText(int byte)
{
    // The byte is its own index: 0 is Off, 1 is On, and any other value shows as its byte.
    return listText({ tr("Off"), tr("On") }, byte, byte);
}

// "2400-2401, 2480-2483 MHz masked"; the hexadecimal bytes where two masks
// differ only in the indices that carry no frequency.
QString maskText(const Frame &frame, int base)
{
    // frame.value gives 0 for slots past the frame's end, so a short reply reads as unmasked bytes
    // there.
    QByteArray bytes;
    for (int k = 0; k < kMaskBytes; ++k)
        bytes.append(char(frame.value(kSlotMask + k)));
    QStringList ranges;
    for (int index = 0; index < kMaskFrequencies; ++index) {
        if (!isIndexMasked(bytes, index))
            continue;
        int last = index;
        // Masked indices in a row join into one range: with base 2400, masked indices 0, 1 and 80
        // to 83 give "2400-2401, 2480-2483".
        while (last + 1 < kMaskFrequencies && isIndexMasked(bytes, last + 1))
            ++last;
        ranges.append(last == index ? QString::number(base + index)
                                    : QStringLiteral("%1-%2").arg(base + index).arg(base + last));
        // The loop's own increment then resumes after the run.
        index = last;
    }
    // The hex bytes are always shown, so masks that differ only in indices without a frequency
    // still show as different.
    const QString hex = QString::fromLatin1(bytes.toHex(' '));
    if (ranges.isEmpty())
        return tr("nothing masked (%1)").arg(hex);
    return tr("%1 MHz masked (%2)").arg(ranges.join(QLatin1String(", ")), hex);
}

QString labelText(const Frame &frame)
{
    QString label;
    for (int k = 0; k < LabelBytes; ++k)
        label.append(QChar(frame.value(kSlotDeviceLabel + k)));
    // The zero bytes that pad a label are not part of it.
    while (label.endsWith(QChar(0)))
        label.chop(1);
    return QLatin1Char('"') + escapeControlCharacters(label) + QLatin1Char('"');
}

// The settings group without the radio mode, which is compared on its own.
QVector<Field> settingsFields(const TrxCapabilities &capabilities, int protocol)
{
    QVector<int> directionSlots { kSlotDirection };
    if (protocol == ProtocolWithPin10Slot)
        directionSlots.append(kSlotPin10Select);
    QVector<Field> fields {
        { "direction", QT_TRANSLATE_NOOP("Configurator", "Radio Direction"), directionSlots,
            [protocol](const Frame &f) {
                // directionIndexAtLoad maps both slots to a list position; the raw direction byte
                // shows where the list has no entry.
                return listText(directionList(),
                    directionIndexAtLoad(
                        f.value(kSlotDirection), f.value(kSlotPin10Select), protocol),
                    f.value(kSlotDirection));
            } },
        { "adaptiveHopping", QT_TRANSLATE_NOOP("Configurator", "Adaptive Frequency Mask"),
            { kSlotAdaptiveHopping },
            [](const Frame &f) { return onOffText(f.value(kSlotAdaptiveHopping)); } },
        { "settingsSlot10", QT_TRANSLATE_NOOP("Configurator", "Settings slot 10"),
            { kSlotSettings10 },
            [](const Frame &f) {
                // Slot 10 has no list, so it shows as two hex digits, such as 0x05.
                return QStringLiteral("0x%1").arg(
                    f.value(kSlotSettings10), 2, 16, QLatin1Char('0'));
            } },
        { "downstreamRdm", QT_TRANSLATE_NOOP("Configurator", "Downstream RDM"),
            { kSlotDownstreamRdm },
            [](const Frame &f) { return onOffText(f.value(kSlotDownstreamRdm)); } },
    };
    // The 5.8 GHz enable field is compared only when the capabilities reply was long enough to
    // carry the setting.
    if (capabilities.hasEnable58Setting)
        fields.append({ "enable58GHz", QT_TRANSLATE_NOOP("Configurator", "Enable 5.8GHz"),
            { kSlotEnable58 }, [](const Frame &f) { return onOffText(f.value(kSlotEnable58)); } });
    return fields;
}

// Protocol-1 firmware is written the mode's list position and reports the
// mode byte standing for it: meant and read back meet as list entries. A mode
// without entry was written back as read and must read back as that byte.
bool radioModeDiffers(const TrxUnit &meant, const Frame &packet, const Frame &reply, int protocol,
    StoreFieldDifference &difference)
{
    const TrxCapabilities &capabilities = meant.capabilities;
    const TrxSettings &settings = meant.settings;
    const bool has58 = capabilities.has58GHz;
    // A negative radioMode means no list entry was chosen, so the byte loaded from the unit was
    // written back unchanged.
    const bool chosen = settings.radioMode >= 0;
    const int meantByte = chosen ? packet.value(kSlotRadioMode) : settings.modeByte;
    const int meantIndex = chosen ? settings.radioMode : radioModeIndexFromByte(meantByte, has58);
    // When the reply ends before the mode slot, readByte is 0, present is false, and the
    // difference carries an empty read-back.
    const bool present = reply.size() > kSlotRadioMode;
    const int readByte = reply.value(kSlotRadioMode);
    const int readIndex = radioModeIndexFromByte(readByte, has58);
    // A chosen mode compares by list position, so two bytes that map to the same entry count as
    // equal; an unchosen one must match byte for byte.
    if (present && (chosen ? readIndex == meantIndex : readByte == meantByte))
        return false;
    const QStringList modes = radioModeList(capabilities, protocol);
    difference = { QStringLiteral("radioMode"), tr("Radio Transmitter Mode"),
        listText(modes, meantIndex, meantByte),
        present ? listText(modes, readIndex, readByte) : QString() };
    return true;
}

QVector<Field> maskFields(int item, int protocol)
{
    // Any item other than DeployMask24 is taken as the 5.8 GHz mask.
    const bool band24 = item == DeployMask24;
    const int base = band24 ? kBaseFrequency24 : kBaseFrequency58;
    // The 2.4 GHz power list depends on the protocol; the 5.8 GHz list does not.
    const QStringList powers = band24 ? powerLevels24(protocol) : powerLevels58();
    return {
        { band24 ? "mask24" : "mask58",
            band24 ? QT_TRANSLATE_NOOP("Configurator", "2.4GHz Mask")
                   : QT_TRANSLATE_NOOP("Configurator", "5.8GHz Mask"),
            slotRange(kSlotMask, kMaskBytes),
            [base](const Frame &f) { return maskText(f, base); } },
        { band24 ? "outputPower24" : "outputPower58",
            band24 ? QT_TRANSLATE_NOOP("Configurator", "2.4GHz Power")
                   : QT_TRANSLATE_NOOP("Configurator", "5.8GHz Power"),
            { kSlotMaskPower },
            [powers](const Frame &f) {
                return listText(powers, f.value(kSlotMaskPower), f.value(kSlotMaskPower));
            } },
    };
}

QVector<Field> labelFields()
{
    return { { "deviceLabel", QT_TRANSLATE_NOOP("Configurator", "Device Name"),
        slotRange(kSlotDeviceLabel, LabelBytes), labelText } };
}

// Picks the load step whose decoding fills readBack; any other item, the settings among them,
// decodes as settings.
LoadStep loadStepOf(int item)
{
    switch (item) {
    case DeployMask24:
        return LoadStep::Mask24;
    case DeployMask58:
        return LoadStep::Mask58;
    case DeployDeviceLabel:
        return LoadStep::DeviceLabel;
    default:
        return LoadStep::Settings;
    }
}

} // namespace

int readBackCommand(int item)
{
    switch (item) {
    case DeployMask24:
        return CmdGetMask24;
    case DeployMask58:
        return CmdGetMask58;
    case DeploySettings:
        return CmdGetSettings;
    case DeployDeviceLabel:
        return CmdGetDeviceLabel;
    default:
        return 0;
    }
}

QList<int> readBackItems(const QList<int> &written, int protocolVersion)
{
    QList<int> items;
    if (protocolVersion < 1)
        return items;
    // Items without a read-back command are dropped, and a repeated item is kept once at its first
    // position: Mask24, Settings, Mask24 and the reboot give Mask24, Settings.
    for (int item : written)
        if (readBackCommand(item) != 0 && !items.contains(item))
            items.append(item);
    return items;
}

// readBack starts as the meant unit, so groups that are never read back keep their meant values.
StoreVerification::StoreVerification(const TrxUnit &meant, int protocolVersion)
    : meant(meant), readBack(meant), protocolVersion(protocolVersion)
{ }

void StoreVerification::takeReply(int item, const quint8 *reply)
{
    if (readBackCommand(item) == 0)
        return;
    // Only what the reply carries: its slots end before its checksum at L.
    const int length = qBound(0, int(reply[CommandPacket::SlotLength]), CommandPacket::BufferSize);
    Frame frame(length);
    for (int slot = 0; slot < length; ++slot)
        frame[slot] = reply[slot];
    // A group taken twice keeps its first place in order and its latest reply.
    if (!replies.contains(item))
        order.append(item);
    replies.insert(item, frame);
    // Decoding reads the full reply, not the trimmed frame.
    decodeLoadReply(loadStepOf(item), reply, protocolVersion, readBack);
}

QList<StoreFieldDifference> StoreVerification::differences() const
{
    QList<StoreFieldDifference> found;
    const TrxCapabilities &capabilities = meant.capabilities;
    for (int item : order) {
        // The meant bytes are the set-command as it was laid for the unit.
        quint8 laid[CommandPacket::BufferSize] = {};
        // A group that cannot be laid for this unit and protocol is skipped, not reported as
        // differing.
        if (!layDeployItem(laid, item, meant, protocolVersion))
            continue;
        const Frame packet(laid, laid + CommandPacket::BufferSize);
        const Frame reply = replies.value(item);

        QVector<Field> fields;
        if (item == DeploySettings) {
            fields = settingsFields(capabilities, protocolVersion);
            StoreFieldDifference mode;
            if (radioModeDiffers(meant, packet, reply, protocolVersion, mode))
                found.append(mode);
        } else if (item == DeployDeviceLabel)
            fields = labelFields();
        else
            fields = maskFields(item, protocolVersion);

        for (const Field &field : fields) {
            // A field is present only if all its slots lie inside the reply, and the same only if
            // they are present and equal; a partly present field differs and gets no read-back
            // text.
            bool present = true;
            bool same = true;
            for (int slot : field.slotNumbers) {
                present = present && slot < reply.size();
                same = same && slot < reply.size() && packet.value(slot) == reply.value(slot);
            }
            if (same)
                continue;
            // Both sides go through the same field text, so meant and read values show alike.
            found.append({ QLatin1String(field.key), tr(field.name), field.text(packet),
                present ? field.text(reply) : QString() });
        }
    }
    return found;
}

QString storeVerdictText(const QList<StoreFieldDifference> &differences)
{
    if (differences.isEmpty())
        return tr("Settings stored and verified.");
    QStringList fields;
    for (const StoreFieldDifference &difference : differences) {
        // An absent read-back shows as "nothing".
        const QString readBack
            = difference.readBack.isEmpty() ? tr("nothing") : difference.readBack;
        fields.append(
            tr("%1 reads back %2 (meant %3)").arg(difference.name, readBack, difference.meant));
    }
    return tr("Settings NOT stored as meant: %1").arg(fields.join(QLatin1String("; ")));
}

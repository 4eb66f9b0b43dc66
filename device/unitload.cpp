/*
 * Describes the load of a unit as data: a fixed order of queries, the command and status text of
 * each, whether the capabilities allow it, and how its reply fills TrxUnit. A caller walks
 * loadSequence, skips what loadStepApplies rejects, sends loadStepCommand and passes each checked
 * reply to decodeLoadReply. Protocol-0 units skip all of this and use decodeLegacyAttachFrame. The
 * hop-table helpers then decide whether the table is read and how its result counts.
 */
#include "device/unitload.h"

#include "device/trxcommand.h"
#include "device/trxdecode.h"
#include "usbd/commandpacket.h"

#include <QCoreApplication>

namespace {
// The adaptive mask belongs to the band of the repeater mode the unit runs.
constexpr int RadioModeIndexAdaptive24 = 4;
// Positions of the two repeater modes in the six-entry radio mode list, which a unit with 5.8 GHz
// radio shows.
constexpr int RadioModeIndexAdaptive58 = 5;
constexpr int LastDongleMajorWithoutHopTable = 1;
} // namespace

const QVector<LoadStep> &loadSequence()
{
    // The order is needed: Capabilities must precede the steps it gates, since the capabilities
    // stay all false until decoded, and Settings must precede AdaptiveMask, which reads radioMode.
    static const QVector<LoadStep> sequence { LoadStep::DeviceInfo, LoadStep::Capabilities,
        LoadStep::DeviceLabel, LoadStep::Mask24, LoadStep::Mask58, LoadStep::RadioId,
        LoadStep::Settings, LoadStep::AdaptiveMask };
    return sequence;
}

int loadStepCommand(LoadStep step)
{
    switch (step) {
    case LoadStep::DeviceInfo:
        return CmdGetDeviceInfo;
    case LoadStep::Capabilities:
        return CmdGetCapabilities;
    case LoadStep::DeviceLabel:
        return CmdGetDeviceLabel;
    case LoadStep::Mask24:
        return CmdGetMask24;
    case LoadStep::Mask58:
        return CmdGetMask58;
    case LoadStep::RadioId:
        return CmdGetRadioId;
    case LoadStep::Settings:
        return CmdGetSettings;
    case LoadStep::AdaptiveMask:
        return CmdGetAdaptiveMask;
    }
    // Reached only for a value outside the enum.
    return 0;
}

const char *loadStepStatusText(LoadStep step)
{
    switch (step) {
    case LoadStep::DeviceInfo:
        return QT_TRANSLATE_NOOP("Configurator", "Getting Device Info...");
    case LoadStep::Capabilities:
        return QT_TRANSLATE_NOOP("Configurator", "Getting Device Capabilities....");
    case LoadStep::DeviceLabel:
        return QT_TRANSLATE_NOOP("Configurator", "Getting Device Label...");
    case LoadStep::Mask24:
        return QT_TRANSLATE_NOOP("Configurator", "Getting 2.4GHz Mask...");
    case LoadStep::Mask58:
        return QT_TRANSLATE_NOOP("Configurator", "Getting 5.8GHz Mask...");
    case LoadStep::RadioId:
        return QT_TRANSLATE_NOOP("Configurator", "Getting Radio Id...");
    case LoadStep::Settings:
        return QT_TRANSLATE_NOOP("Configurator", "Getting Device Settings");
    case LoadStep::AdaptiveMask:
        return QT_TRANSLATE_NOOP("Configurator", "Getting Adaptive Mask...");
    }
    return "";
}

bool loadStepApplies(LoadStep step, const TrxCapabilities &capabilities)
{
    switch (step) {
    case LoadStep::DeviceLabel:
        return capabilities.hasDeviceLabel;
    case LoadStep::Mask24:
        return capabilities.has24GHz;
    case LoadStep::Mask58:
        return capabilities.has58GHz;
    case LoadStep::RadioId:
        return capabilities.hasRadioId;
    case LoadStep::AdaptiveMask:
        return capabilities.hasAdaptiveMask;
    case LoadStep::DeviceInfo:
    case LoadStep::Capabilities:
    case LoadStep::Settings:
        return true;
    }
    return false;
}

void decodeLoadReply(LoadStep step, const quint8 *reply, int protocolVersion, TrxUnit &unit)
{
    switch (step) {
    case LoadStep::DeviceInfo:
        unit.identity = decodeDeviceInfo(reply);
        break;
    case LoadStep::Capabilities:
        unit.capabilities = decodeCapabilities(reply);
        break;
    case LoadStep::DeviceLabel:
        unit.settings.deviceLabel = decodeDeviceLabel(reply);
        break;
    case LoadStep::Mask24:
        unit.mask24 = decodeMask(reply);
        unit.settings.outputPower24 = decodeMaskPower(reply);
        // Kept as the byte encodeMask24 writes back if outputPower24 later holds no item.
        unit.settings.power24Read = quint8(unit.settings.outputPower24);
        break;
    case LoadStep::Mask58:
        unit.mask58 = decodeMask(reply);
        unit.settings.outputPower58 = decodeMaskPower(reply);
        unit.settings.power58Read = quint8(unit.settings.outputPower58);
        break;
    case LoadStep::RadioId:
        unit.settings.radioId = decodeRadioId(reply);
        break;
    case LoadStep::Settings:
        // Reads the capabilities decoded earlier to decide whether slot 14 is taken.
        decodeSettings(reply, protocolVersion, unit.capabilities, unit.settings);
        break;
    case LoadStep::AdaptiveMask:
        // Shown only for the band whose repeater mode runs.
        if (unit.settings.radioMode == RadioModeIndexAdaptive24)
            unit.adaptiveMask24 = decodeMask(reply);
        else if (unit.settings.radioMode == RadioModeIndexAdaptive58)
            unit.adaptiveMask58 = decodeMask(reply);
        break;
    }
}

void decodeLegacyAttachFrame(const quint8 *frame, TrxUnit &unit)
{
    // The frame is read exactly like a command 14 reply: mask bytes, then the power slot.
    unit.mask24 = decodeMask(frame);
    unit.settings.outputPower24 = decodeMaskPower(frame);
    unit.settings.power24Read = quint8(unit.settings.outputPower24);
}

bool dongleReadsHopTable(int dongleMajorVersion)
{
    // Major 2 and later can read the table; 0 and 1 cannot.
    return dongleMajorVersion > LastDongleMajorWithoutHopTable;
}

bool loadReadsHopTable(int protocolVersion, const TrxCapabilities &capabilities)
{
    return protocolVersion == 0 || capabilities.hasHopTable;
}

int hopTableCommand(int protocolVersion)
{
    return protocolVersion == 0 ? CmdGetHopTableLegacy : CmdGetHopTable;
}

HopTableOutcome hopTableOutcome(int protocolVersion, int result)
{
    if (protocolVersion == 0) {
        // An older unit need not echo the command, but a missing reply is a failure.
        if (result == 0)
            return HopTableOutcome::UnknownError;
        if (result == CommandPacket::NoReply)
            return HopTableOutcome::Timeout;
        return HopTableOutcome::Read;
    }
    // On later protocols, anything but the echo, including no reply, is reported as a checksum
    // mismatch.
    return result == CmdGetHopTable ? HopTableOutcome::Read : HopTableOutcome::ChecksumMismatch;
}

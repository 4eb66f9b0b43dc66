/*
 * Builds the reports that describe a loaded unit and the dongle: a JSON object for `info --json`,
 * its printed form, a readable text and the data of the support dump. infoJson is the single
 * source for the first three. infoJsonText serialises it, and infoText formats chosen keys of each
 * of its sections. Values the unit did not report or cannot have become JSON null, which the text
 * shows as "-". deviceLogData reads the same TrxUnit and Usbd directly and fills DeviceLogData
 * with display texts instead of JSON values.
 */
#include "cli/unitreport.h"

#include "app/programversion.h"
#include "device/controltext.h"
#include "device/profile.h"
#include "device/trxdisplay.h"
#include "device/trxmask.h"
#include "device/trxtables.h"
#include "device/unitload.h"
#include "usbd/dongleversion.h"
#include "usbd/usbd.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace UnitReport {

namespace {

// Shown for a dongle whose version is unknown and for identity fields that a protocol-0 unit does
// not report.
const char *const Unknown = "-";
const char *const NewerDongleNeeded = "You need a newer dongle version.";

// Returns an empty string for an index outside the list, such as a negative value for a setting
// the reply did not carry; callers treat the empty result as absent.
QString itemText(const QStringList &items, int index)
{
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

// Index 0 is Off and 1 is On, matching the 0/1 on-off settings; any other stored value maps to an
// empty text through itemText.
QStringList onOffList()
{
    return { QStringLiteral("Off"), QStringLiteral("On") };
}

// Keeps the value only when the condition holds, so an absent field appears as null instead of a
// misleading default; the value is still built either way.
QJsonValue orNull(bool present, const QJsonValue &value)
{
    return present ? value : QJsonValue(QJsonValue::Null);
}

// Lists the frequency of each masked index as base plus index: with a base of 100 and indexes 2
// and 5 masked, the result is [102, 105]. An empty mask, one never read, gives an empty list
// without testing any index.
QJsonArray frequencies(const QByteArray &mask, int base)
{
    QJsonArray list;
    if (mask.isEmpty())
        return list;
    for (int index = 0; index < kMaskFrequencies; ++index)
        if (isIndexMasked(mask, index))
            list.append(base + index);
    return list;
}

// Joins the frequencies with spaces, or gives "none" when nothing is masked, so an empty mask
// reads differently from a null one, which the caller shows as -.
QString frequencyText(const QJsonArray &list)
{
    if (list.isEmpty())
        return QStringLiteral("none");
    QStringList texts;
    for (const QJsonValue &value : list)
        texts.append(QString::number(value.toInt()));
    return texts.join(QLatin1Char(' '));
}

} // namespace

// A negative major version marks a dongle whose version was not read; all three dongle texts then
// give Unknown.
QString dongleVersionText(const Usbd &usbd)
{
    if (usbd.dongleVersionMajor < 0)
        return QLatin1String(Unknown);
    return QStringLiteral("%1.%2.%3")
        .arg(usbd.dongleVersionMajor)
        .arg(usbd.dongleVersionMinor)
        .arg(usbd.dongleVersionBuild);
}

// Guards on the firmware major, not on the bootloader fields, so the bootloader text appears
// exactly when the firmware version is known.
QString dongleBootloaderText(const Usbd &usbd)
{
    if (usbd.dongleVersionMajor < 0)
        return QLatin1String(Unknown);
    return QStringLiteral("%1.%2.%3")
        .arg(usbd.bootloaderVersionMajor)
        .arg(usbd.bootloaderVersionMinor)
        .arg(usbd.bootloaderVersionBuild);
}

// The :: prefix is needed because the name in this namespace hides the global function with the
// same name.
QString dongleHardwareText(const Usbd &usbd)
{
    if (usbd.dongleVersionMajor < 0)
        return QLatin1String(Unknown);
    return ::dongleHardwareText(usbd.usbDongleType, usbd.dongleHardwareVersion);
}

// Builds the document from what the load stored; nothing is read from the unit here. Fields gated
// on a capability become null when the unit lacks it, and for a protocol-0 unit the whole
// capabilities object is null.
QJsonObject infoJson(const TrxUnit &unit, const Usbd &usbd)
{
    const int protocol = usbd.protocolVersion;
    const TrxIdentity &identity = unit.identity;
    const TrxCapabilities &caps = unit.capabilities;
    const TrxSettings &settings = unit.settings;
    // Protocol 0 marks a unit of the K7/K8 era, which the load asks only for its 2.4 GHz mask and
    // hop table.
    const bool modern = protocol >= 1;

    QJsonObject dongle { { "generation", usbd.usbDongleType.load() },
        { "firmware", dongleVersionText(usbd) }, { "bootloader", dongleBootloaderText(usbd) },
        { "hardware", dongleHardwareText(usbd) } };

    // A protocol-0 unit reports no serial number and no model, so its serial is an empty string
    // and its model is the era's name.
    QJsonObject identityJson { { "protocol", protocol },
        { "serialNumber", modern ? serialNumberText(identity.serialNumber) : QString() },
        { "mcuSignature", hexWordText(identity.mcuSignature) },
        { "mcuModel", getModelFromSignature(hexWordText(identity.mcuSignature)) },
        { "codeId", hexWordText(identity.codeId) },
        { "firmware", versionText(identity.firmwareVersion) },
        { "bootloader", bootloaderVersionText(identity.bootloaderVersion) },
        { "hardwareVersion", identity.hardwareVersion },
        { "model", modern ? identity.modelName : QStringLiteral("K7/K8") },
        { "addonBoard", orNull(caps.hasAddonBoard, addonBoardText(identity.addonBoardCode)) } };

    QJsonObject capabilities { { "has24GHz", caps.has24GHz }, { "has58GHz", caps.has58GHz },
        { "hasDownstreamRdm", caps.hasDownstreamRdm }, { "hasHopTable", caps.hasHopTable },
        { "hasAdaptiveMask", caps.hasAdaptiveMask }, { "hasRadioId", caps.hasRadioId },
        { "hasDeviceLabel", caps.hasDeviceLabel },
        { "supportsAutoReboot", caps.supportsAutoReboot }, { "hasAddonBoard", caps.hasAddonBoard },
        { "hasEnable58Setting", caps.hasEnable58Setting } };

    // The stored mode index is looked up in the same capability- and protocol-dependent list the
    // window offers; an index outside it gives an empty text and therefore a null radioMode.
    const QStringList modes = radioModeList(caps, protocol);
    const QString mode = itemText(modes, settings.radioMode);
    const QString direction = itemText(directionList(), settings.direction);
    // Yields {index, text} only when the band is present and the index lies in the level list; for
    // example, index 3 in a list of two levels gives null rather than an object with an empty
    // text.
    auto power = [](bool present, const QStringList &levels, int index) {
        return orNull(present && index >= 0 && index < levels.size(),
            QJsonObject { { "index", index }, { "text", itemText(levels, index) } });
    };
    // A setting stored as negative was not in the reply and becomes null; otherwise the on-off
    // settings become booleans, with 1 as true and any other non-negative value as false.
    QJsonObject settingsJson { { "direction", orNull(!direction.isEmpty(), direction) },
        { "radioMode", orNull(!mode.isEmpty(), mode) },
        { "adaptiveHopping", orNull(settings.adaptiveHopping >= 0, settings.adaptiveHopping == 1) },
        { "downstreamRdm",
            orNull(caps.hasDownstreamRdm && settings.downstreamRdm >= 0,
                settings.downstreamRdm == 1) },
        { "enable58GHz",
            orNull(
                caps.hasEnable58Setting && settings.enable58GHz >= 0, settings.enable58GHz == 1) },
        { "outputPower24",
            power(caps.has24GHz || !modern, powerLevels24(protocol), settings.outputPower24) },
        { "outputPower58", power(caps.has58GHz, powerLevels58(), settings.outputPower58) },
        { "deviceLabel", orNull(caps.hasDeviceLabel, settings.deviceLabel) },
        { "radioId", orNull(caps.hasRadioId, hexWordText(settings.radioId)) } };

    // The 2.4 GHz mask is kept for a protocol-0 unit as well, since its legacy frame carries it.
    // Adaptive masks stay null unless the load stored one, which it does only for the band of an
    // adaptive radio mode.
    QJsonObject masks {
        { "mask24", orNull(caps.has24GHz || !modern, frequencies(unit.mask24, kBaseFrequency24)) },
        { "mask58", orNull(caps.has58GHz, frequencies(unit.mask58, kBaseFrequency58)) },
        { "adaptiveMask24",
            orNull(!unit.adaptiveMask24.isEmpty(),
                frequencies(unit.adaptiveMask24, kBaseFrequency24)) },
        { "adaptiveMask58",
            orNull(!unit.adaptiveMask58.isEmpty(),
                frequencies(unit.adaptiveMask58, kBaseFrequency58)) }
    };

    // Each hop-table line becomes one string; infoText later joins them with spaces.
    QJsonArray hopTable;
    for (const QString &line : hopTableLines(unit.hopTable))
        hopTable.append(line);

    // A protocol-0 unit reports no capabilities (it is never asked): false
    // flags would contradict the 2.4 GHz mask and hop table read from it.
    return QJsonObject { { "schema", "ravix-cli-info" }, { "schemaVersion", InfoSchemaVersion },
        { "dongle", dongle }, { "unit", identityJson },
        { "capabilities", orNull(modern, capabilities) }, { "settings", settingsJson },
        { "masks", masks }, { "hopTable", orNull(!unit.hopTable.isEmpty(), hopTable) } };
}

QString infoJsonText(const TrxUnit &unit, const Usbd &usbd)
{
    const QString json
        = QString::fromUtf8(QJsonDocument(infoJson(unit, usbd)).toJson(QJsonDocument::Indented));
    // Outside strings JSON holds no such character, so the escape is safe anywhere.
    QString text;
    text.reserve(json.size());
    // The >= 0x7F test keeps the newlines of the indented layout, which are C0 characters, from
    // being escaped; C0 inside strings has already been escaped by the writer.
    for (const QChar character : json)
        text += isControlCharacter(character) && character.unicode() >= 0x7F
            ? QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'))
            : QString(character);
    return text;
}

// Renders the document infoJson builds, section by section, as aligned "key: value" lines. Strings
// from the unit pass through escapeControlCharacters, since no JSON writer escapes them on this
// path.
QString infoText(const TrxUnit &unit, const Usbd &usbd)
{
    const QJsonObject json = infoJson(unit, usbd);
    QString text;
    QTextStream stream(&text);
    auto section
        = [&stream](const char *title, const QJsonObject &object, const QStringList &keys) {
              stream << title << ":\n";
              for (const QString &key : keys) {
                  const QJsonValue value = object.value(key);
                  QString shown;
                  // Null shows as -, booleans as yes/no, numbers as integers, frequency arrays
                  // through frequencyText, power objects by their text, and every other string
                  // escaped.
                  if (value.isNull())
                      shown = QStringLiteral("-");
                  else if (value.isBool())
                      shown = value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
                  else if (value.isDouble())
                      shown = QString::number(value.toInt());
                  else if (value.isArray())
                      shown = frequencyText(value.toArray());
                  else if (value.isObject())
                      shown = value.toObject().value("text").toString();
                  else
                      shown = escapeControlCharacters(value.toString());
                  // The field width pads the key and colon to 20 columns, left aligned, and is
                  // then reset to 0 so the value itself is not padded.
                  stream << "  " << qSetFieldWidth(20) << Qt::left << key + QLatin1Char(':')
                         << qSetFieldWidth(0) << shown << '\n';
              }
          };
    const QJsonObject dongle = json.value("dongle").toObject();
    // Dongle and capability keys come from keys(), which QJsonObject returns in sorted order; the
    // other sections list their keys to fix the order shown.
    section("Dongle", dongle, dongle.keys());
    section("Unit", json.value("unit").toObject(),
        { "model", "serialNumber", "firmware", "bootloader", "mcuSignature", "mcuModel", "codeId",
            "hardwareVersion", "addonBoard", "protocol" });
    // A null capabilities object means a protocol-0 unit, so a note replaces the section.
    if (json.value("capabilities").isNull())
        stream << "Capabilities:\n  not reported by a protocol 0 unit\n";
    else
        section("Capabilities", json.value("capabilities").toObject(),
            json.value("capabilities").toObject().keys());
    section("Settings", json.value("settings").toObject(),
        { "direction", "radioMode", "adaptiveHopping", "downstreamRdm", "enable58GHz",
            "outputPower24", "outputPower58", "deviceLabel", "radioId" });
    section("Masked frequencies (MHz)", json.value("masks").toObject(),
        { "mask24", "mask58", "adaptiveMask24", "adaptiveMask58" });
    const QJsonValue hopTable = json.value("hopTable");
    stream << "Hop table:\n  ";
    // Separates a table left unread because of the dongle from one that is simply absent; a
    // non-null table is printed as its lines joined by spaces.
    const bool unitHasOne = loadReadsHopTable(usbd.protocolVersion, unit.capabilities);
    if (hopTable.isNull() && unitHasOne && !dongleReadsHopTable(usbd.dongleVersionMajor)) {
        stream << "not read: the dongle cannot read it. " << NewerDongleNeeded;
    } else if (hopTable.isNull()) {
        stream << "none";
    } else {
        QStringList bytes;
        for (const QJsonValue &value : hopTable.toArray())
            bytes.append(value.toString());
        stream << bytes.join(QLatin1Char(' '));
    }
    stream << '\n';
    return text;
}

// Fills the support dump with the texts the window shows rather than JSON values. An unreported
// field becomes - or empty instead of null, and the timestamp is taken at the time of the call.
DeviceLogData deviceLogData(const TrxUnit &unit, const Usbd &usbd)
{
    const int protocol = usbd.protocolVersion;
    const TrxIdentity &identity = unit.identity;
    const TrxCapabilities &caps = unit.capabilities;
    const TrxSettings &settings = unit.settings;
    const bool modern = protocol >= 1;

    DeviceLogData data;
    data.timestamp = QDateTime::currentDateTime();
    data.revisionText = QStringLiteral("Revision %1").arg(ProgramVersion::revision);
    data.trxModel = modern ? identity.modelName : QStringLiteral("K7/K8");
    // Identity fields of a protocol-0 unit show as -, since that unit was not asked for them.
    data.trxSerial = modern ? serialNumberText(identity.serialNumber) : QLatin1String(Unknown);
    data.trxVersion = modern ? versionText(identity.firmwareVersion) : QLatin1String(Unknown);
    data.trxMCU = modern ? hexWordText(identity.mcuSignature) : QLatin1String(Unknown);
    data.trxCode = modern ? hexWordText(identity.codeId) : QLatin1String(Unknown);
    data.trxHWVersion = modern ? QString::number(identity.hardwareVersion) : QLatin1String(Unknown);
    data.trxBootloader
        = modern ? bootloaderVersionText(identity.bootloaderVersion) : QLatin1String(Unknown);
    data.dongleVersion = dongleVersionText(usbd);
    data.dongleHWVersion = dongleHardwareText(usbd);
    data.dongleBootloaderVersion = dongleBootloaderText(usbd);
    // Empty for protocol 0, the board text when the unit has an add-on board, and - otherwise.
    data.addonVersion = !modern ? QString()
        : caps.hasAddonBoard    ? addonBoardText(identity.addonBoardCode)
                                : QLatin1String(Unknown);
    data.deviceLabel = settings.deviceLabel;
    data.radioID = caps.hasRadioId ? hexWordText(settings.radioId) : QString();
    data.direction = itemText(directionList(), settings.direction);
    // Without the 2.4 GHz band the mode stays empty, as the window lists radio modes only for
    // units that have that band.
    data.radioMode
        = caps.has24GHz ? itemText(radioModeList(caps, protocol), settings.radioMode) : QString();
    data.adaptiveHopping = itemText(onOffList(), settings.adaptiveHopping);
    data.enableRDM
        = caps.hasDownstreamRdm ? itemText(onOffList(), settings.downstreamRdm) : QString();
    data.outputPower24 = itemText(powerLevels24(protocol), settings.outputPower24);
    data.mask24 = unit.mask24;
    // formatDeviceLog compares this text with its own no-power text to decide whether to print the
    // 5.8 GHz mask or -.
    data.outputPower58 = caps.has58GHz ? itemText(powerLevels58(), settings.outputPower58)
                                       : noPowerLevels().first();
    data.mask58 = unit.mask58;
    // Lines are joined with newlines, which formatDeviceLog turns into commas; when the dongle
    // cannot read the table, the newer-dongle message takes its place.
    data.hopTable = dongleReadsHopTable(usbd.dongleVersionMajor)
        ? hopTableLines(unit.hopTable).join(QLatin1Char('\n'))
        : QLatin1String(NewerDongleNeeded);
    return data;
}

} // namespace UnitReport

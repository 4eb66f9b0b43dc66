/*
 * Converts between a transceiver's settings and a JSON profile that names them in the words the
 * window shows. fromUnit() reads a unit into a profile; parse() checks a file's bytes in turn for
 * syntax, repeated and unknown keys, the format version, and each field's type and value; plan()
 * takes a profile that parse() accepted and a unit, and gives the settings to write with the
 * deploy items that write them. plan() relies on parse() for types and ranges and does not repeat
 * those checks. The label rules live in checkLabel(), used by parse(), plan() and
 * checkLabelTemplate().
 */
#include "device/profile.h"

#include "device/controltext.h"
#include "device/deployitem.h"
#include "device/trxmask.h"
#include "device/trxtables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>

namespace Profile {

// The profile's JSON keys; settingFields() lists all but formatVersion, in this order.
const char *const FormatVersionField = "formatVersion";
const char *const Direction = "direction";
const char *const RadioMode = "radioMode";
const char *const AdaptiveHopping = "adaptiveHopping";
const char *const DownstreamRdm = "downstreamRdm";
const char *const Enable58GHz = "enable58GHz";
const char *const Mask24 = "mask24";
const char *const OutputPower24 = "outputPower24";
const char *const Mask58 = "mask58";
const char *const OutputPower58 = "outputPower58";
const char *const DeviceLabel = "deviceLabel";

namespace {

// checkLabel() counts characters against this and also refuses any above U+00FF.
constexpr int LabelBytes = 32;
// Profiles exist only for units of protocol 1 and up: their power lists.
constexpr int ProfileProtocol = 1;
// Every occurrence in a label template becomes the unit number.
const char *const UnitNumberPlaceholder = "{n}";
// The first protocol on which "Set by Pin 10" exists.
constexpr int FirstPin10Protocol = 1;

// Ascending frequencies, one per masked index: with base b, index 5 gives b + 5.
QJsonArray maskedFrequencies(const QByteArray &mask, int base)
{
    QJsonArray frequencies;
    for (int index = 0; index < kMaskFrequencies; ++index)
        if (isIndexMasked(mask, index))
            frequencies.append(base + index);
    return frequencies;
}

// The mask with the listed frequencies masked; indices without a frequency
// keep what the unit has.
QByteArray maskFromFrequencies(const QJsonArray &frequencies, int base, const QByteArray &current)
{
    // Starts from the unit's own bytes, clears the first kMaskFrequencies entries and sets one for
    // each listed frequency. Each value must lie in [base, base + kMaskFrequencies), as
    // checkMask() ensures, or the index falls outside the entries.
    MaskEntries entries = unpackMaskBytes(current);
    for (int index = 0; index < kMaskFrequencies; ++index)
        entries[index] = 0;
    for (const QJsonValue &value : frequencies)
        entries[value.toInt() - base] = 1;
    return packMaskEntries(entries);
}

Error fieldError(const char *field, const QString &message)
{
    return { QLatin1String(field), message };
}

bool isWholeNumber(const QJsonValue &value)
{
    // A JSON number equal to its int conversion: 3 and 3.0 pass, 3.5 fails, and a string or bool
    // fails.
    return value.isDouble() && value.toDouble() == double(value.toInt());
}

struct TextPosition
{
    int line;
    int column;
};

// Line and column (both from 1, columns in characters) of a byte offset in
// UTF-8 text, as an editor shows them.
TextPosition textPosition(const QByteArray &bytes, int offset)
{
    const QByteArray before = bytes.left(qBound(0, offset, int(bytes.size())));
    const int lineStart = before.lastIndexOf('\n') + 1;
    return { int(before.count('\n')) + 1,
        int(QString::fromUtf8(before.mid(lineStart)).size()) + 1 };
}

Error checkMask(const QJsonObject &profile, const char *field, int base)
{
    // An absent mask is no error; the unit's mask is then left as it is.
    if (!profile.contains(QLatin1String(field)))
        return {};
    const QJsonValue value = profile.value(QLatin1String(field));
    if (!value.isArray())
        return fieldError(field, QStringLiteral("must be a list of masked frequencies in MHz"));
    // Frequencies already read, to refuse repeats.
    QList<int> seen;
    for (const QJsonValue &frequency : value.toArray()) {
        if (!isWholeNumber(frequency) || frequency.toInt() < base
            || frequency.toInt() >= base + kMaskFrequencies)
            return fieldError(field,
                QStringLiteral("frequencies must be whole MHz from %1 to %2")
                    .arg(base)
                    .arg(base + kMaskFrequencies - 1));
        // A frequency given twice is a slip in the file: refused, not merged.
        if (seen.contains(frequency.toInt()))
            return fieldError(
                field, QStringLiteral("%1 MHz is listed more than once").arg(frequency.toInt()));
        seen.append(frequency.toInt());
    }
    return {};
}

// A band's power levels as the profile names them.
QStringList powerLevelsOf(const char *field)
{
    // Any field other than OutputPower24 gets the 5.8 GHz list; the 2.4 GHz list is the one for
    // protocol 1, the lowest that takes profiles.
    return QLatin1String(field) == QLatin1String(OutputPower24) ? powerLevels24(ProfileProtocol)
                                                                : powerLevels58();
}

// The power index a profile's value stands for: the shown text ("375mW 4 Bars")
// or, as older profiles have it, the index itself; -1 for neither.
int powerIndex(const QJsonValue &value, const char *field)
{
    const QStringList levels = powerLevelsOf(field);
    // Text must match a level exactly; indexOf() gives -1 for anything else.
    if (value.isString())
        return levels.indexOf(value.toString());
    if (isWholeNumber(value) && value.toInt() >= 0 && value.toInt() < levels.size())
        return value.toInt();
    return -1;
}

Error checkPower(const QJsonObject &profile, const char *field)
{
    if (!profile.contains(QLatin1String(field)))
        return {};
    if (powerIndex(profile.value(QLatin1String(field)), field) < 0)
        return fieldError(field,
            QStringLiteral("must be one of: %1 (or its index 0 to 3)")
                .arg(powerLevelsOf(field).join(QLatin1String(", "))));
    return {};
}

// The keys of a valid JSON document's top-level object in file order, repeats
// included (QJsonDocument keeps only the last of equal keys).
QStringList topLevelKeys(const QByteArray &bytes)
{
    // depth counts braces and brackets outside strings; each string is skipped to its closing
    // quote, jumping over escaped characters, so brackets inside strings do not count. A string at
    // depth 1 followed by optional white space and a colon is a key. It expects valid JSON, which
    // parse() has already checked.
    QStringList keys;
    int depth = 0;
    for (int k = 0; k < bytes.size(); ++k) {
        const char c = bytes.at(k);
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const int start = k;
            for (++k; k < bytes.size() && bytes.at(k) != '"'; ++k)
                if (bytes.at(k) == '\\')
                    ++k;
            int next = k + 1;
            while (next < bytes.size() && QByteArray(" \t\r\n").contains(bytes.at(next)))
                ++next;
            if (depth == 1 && next < bytes.size() && bytes.at(next) == ':') {
                const QByteArray token = bytes.mid(start, k - start + 1);
                keys.append(QJsonDocument::fromJson("[" + token + "]").array().at(0).toString());
            }
        }
    }
    return keys;
}

Error checkType(
    const QJsonObject &profile, const char *field, QJsonValue::Type type, const char *what)
{
    // Only the type is checked here; the values come later in parse() and plan().
    if (profile.contains(QLatin1String(field))
        && profile.value(QLatin1String(field)).type() != type)
        return fieldError(field, QStringLiteral("must be %1").arg(QLatin1String(what)));
    return {};
}

// A power level as the window shows it; an index outside the list stays a number.
QJsonValue powerText(const QStringList &levels, int index)
{
    // An index outside the list stays a number, so fromUnit() still records what the unit
    // reported, and powerIndex() takes a number back as an index.
    if (index >= 0 && index < levels.size())
        return levels.at(index);
    return index;
}

bool has(const QJsonObject &profile, const char *field)
{
    return profile.contains(QLatin1String(field));
}

QJsonValue at(const QJsonObject &profile, const char *field)
{
    return profile.value(QLatin1String(field));
}

} // namespace

QString Error::text() const
{
    // No field gives the message alone, otherwise "field: message".
    if (field.isEmpty())
        return message;
    return QStringLiteral("%1: %2").arg(field, message);
}

QStringList settingFields()
{
    QStringList fields;
    for (const char *field : { Direction, RadioMode, AdaptiveHopping, DownstreamRdm, Enable58GHz,
             Mask24, OutputPower24, Mask58, OutputPower58, DeviceLabel })
        fields.append(QLatin1String(field));
    return fields;
}

// Each field goes in only when the unit has the matching capability and the setting is not
// negative; radio mode needs the 2.4 GHz radio, and its list depends on capabilities and protocol.
QJsonObject fromUnit(const TrxUnit &unit, int protocolVersion)
{
    const TrxCapabilities &capabilities = unit.capabilities;
    const TrxSettings &settings = unit.settings;
    QJsonObject profile;
    const QStringList directions = directionList();
    if (settings.direction >= 0 && settings.direction < directions.size())
        profile.insert(QLatin1String(Direction), directions.at(settings.direction));
    const QStringList modes = radioModeList(capabilities, protocolVersion);
    if (capabilities.has24GHz && settings.radioMode >= 0 && settings.radioMode < modes.size())
        profile.insert(QLatin1String(RadioMode), modes.at(settings.radioMode));
    if (settings.adaptiveHopping >= 0)
        profile.insert(QLatin1String(AdaptiveHopping), settings.adaptiveHopping != 0);
    if (capabilities.hasDownstreamRdm && settings.downstreamRdm >= 0)
        profile.insert(QLatin1String(DownstreamRdm), settings.downstreamRdm != 0);
    if (capabilities.hasEnable58Setting && settings.enable58GHz >= 0)
        profile.insert(QLatin1String(Enable58GHz), settings.enable58GHz != 0);
    if (capabilities.has24GHz) {
        profile.insert(QLatin1String(Mask24), maskedFrequencies(unit.mask24, kBaseFrequency24));
        profile.insert(QLatin1String(OutputPower24),
            powerText(powerLevels24(protocolVersion), settings.outputPower24));
    }
    if (capabilities.has58GHz) {
        profile.insert(QLatin1String(Mask58), maskedFrequencies(unit.mask58, kBaseFrequency58));
        profile.insert(
            QLatin1String(OutputPower58), powerText(powerLevels58(), settings.outputPower58));
    }
    if (capabilities.hasDeviceLabel)
        profile.insert(QLatin1String(DeviceLabel), settings.deviceLabel);
    return profile;
}

Error parse(const QByteArray &bytes, QJsonObject &profile)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser's byte offset is shown as the line and column an editor would give.
        const TextPosition position = textPosition(bytes, parseError.offset);
        return { QString(),
            QStringLiteral("not a valid JSON profile (%1 at line %2, column %3)")
                .arg(parseError.errorString())
                .arg(position.line)
                .arg(position.column) };
    }
    if (!document.isObject())
        return { QString(), QStringLiteral("a profile is a JSON object") };
    profile = document.object();

    // Repeated keys are found in the raw bytes, since the parsed object keeps only the last; the
    // key is shown with control characters escaped.
    QStringList seen;
    for (const QString &key : topLevelKeys(bytes)) {
        if (seen.contains(key))
            return { escapeControlCharacters(key),
                QStringLiteral("appears more than once in the profile") };
        seen.append(key);
    }

    // Every key must be a setting or formatVersion; formatVersion must then be present and equal
    // FormatVersion.
    const QStringList known = settingFields() << QLatin1String(FormatVersionField);
    for (const QString &key : profile.keys())
        if (!known.contains(key))
            return { escapeControlCharacters(key), QStringLiteral("unknown field") };
    const QJsonValue version = at(profile, FormatVersionField);
    if (!has(profile, FormatVersionField))
        return fieldError(FormatVersionField, QStringLiteral("missing"));
    if (!isWholeNumber(version) || version.toInt() != FormatVersion)
        return fieldError(FormatVersionField,
            QStringLiteral("only format version %1 is known").arg(FormatVersion));

    // All checks run, and the first error in this list order is returned, so a profile with
    // several faults reports the earliest listed.
    for (const Error &error : { checkType(profile, Direction, QJsonValue::String, "a text"),
             checkType(profile, RadioMode, QJsonValue::String, "a text"),
             checkType(profile, AdaptiveHopping, QJsonValue::Bool, "true or false"),
             checkType(profile, DownstreamRdm, QJsonValue::Bool, "true or false"),
             checkType(profile, Enable58GHz, QJsonValue::Bool, "true or false"),
             checkType(profile, DeviceLabel, QJsonValue::String, "a text"),
             checkMask(profile, Mask24, kBaseFrequency24),
             checkMask(profile, Mask58, kBaseFrequency58), checkPower(profile, OutputPower24),
             checkPower(profile, OutputPower58) })
        if (error.isError())
            return error;
    // Direction has one fixed list and is checked here; radio mode's list depends on the unit, so
    // plan() checks it.
    if (has(profile, Direction) && !directionList().contains(at(profile, Direction).toString()))
        return fieldError(Direction,
            QStringLiteral("must be one of: %1").arg(directionList().join(QLatin1String(", "))));
    // The label comes last, and its result, empty when it passes, is parse()'s result.
    if (has(profile, DeviceLabel))
        return checkLabel(at(profile, DeviceLabel).toString());
    return {};
}

Error checkLabel(const QString &label)
{
    // Checks in order (control characters, length, characters above U+00FF, white space at either
    // end) and reports the first that fails; the position counts from 1, so "A\tB" reports
    // position 2.
    const int control = firstControlCharacter(label);
    if (control >= 0)
        return fieldError(DeviceLabel,
            QStringLiteral("\"%1\" holds the control character %2 at position %3")
                .arg(escapeControlCharacters(label), controlCharacterName(label.at(control)))
                .arg(control + 1));
    if (label.size() > LabelBytes)
        return fieldError(DeviceLabel,
            QStringLiteral("\"%1\" has %2 characters; the unit keeps %3")
                .arg(label)
                .arg(label.size())
                .arg(LabelBytes));
    for (const QChar c : label)
        if (c.unicode() > 0xFF)
            return fieldError(DeviceLabel,
                QStringLiteral("\"%1\" holds a character the unit cannot keep").arg(label));
    if (label.trimmed() != label)
        return fieldError(
            DeviceLabel, QStringLiteral("\"%1\" starts or ends with white space").arg(label));
    return {};
}

QString labelFromTemplate(const QString &labelTemplate, int unitNumber)
{
    QString label = labelTemplate;
    // "Stage {n}" with unit 12 gives "Stage 12"; a template without {n} gives every unit the same
    // label.
    label.replace(QLatin1String(UnitNumberPlaceholder), QString::number(unitNumber));
    return label;
}

Error checkLabelTemplate(const QString &labelTemplate)
{
    // The first unit's label is the shortest the template gives: when that
    // cannot be kept, no unit's can.
    return checkLabel(labelFromTemplate(labelTemplate, 1));
}

// On any error result is left untouched; it is written only when every check has passed.
Error plan(const QJsonObject &profile, const TrxUnit &unit, int protocolVersion,
    const QString &labelTemplate, int unitNumber, Plan &result)
{
    const TrxCapabilities &capabilities = unit.capabilities;
    // Protocol 0 units are refused before anything else is looked at.
    if (protocolVersion < 1)
        return { QString(),
            QStringLiteral("units of the K7/K8 era (protocol 0) take no profiles") };

    // A working copy: formatVersion is not a setting, and a template label replaces any
    // deviceLabel in the profile.
    QJsonObject wanted = profile;
    wanted.remove(QLatin1String(FormatVersionField));
    if (!labelTemplate.isEmpty()) {
        wanted.insert(QLatin1String(DeviceLabel), labelFromTemplate(labelTemplate, unitNumber));
    }

    // What the unit must have for each field.
    const struct
    {
        const char *field;
        bool present;
        const char *lacking;
    } requirements[] = {
        { RadioMode, capabilities.has24GHz, "the unit has no 2.4 GHz radio" },
        { DownstreamRdm, capabilities.hasDownstreamRdm, "the unit has no downstream RDM" },
        { Enable58GHz, capabilities.hasEnable58Setting, "the unit has no 5.8 GHz enable setting" },
        { Mask24, capabilities.has24GHz, "the unit has no 2.4 GHz band" },
        { OutputPower24, capabilities.has24GHz, "the unit has no 2.4 GHz band" },
        { Mask58, capabilities.has58GHz, "the unit has no 5.8 GHz band" },
        { OutputPower58, capabilities.has58GHz, "the unit has no 5.8 GHz band" },
        { DeviceLabel, capabilities.hasDeviceLabel, "the unit has no device label" },
    };
    // A field the unit cannot hold refuses the whole plan before any setting changes; direction
    // and adaptive hopping have no requirement here.
    for (const auto &requirement : requirements)
        if (has(wanted, requirement.field) && !requirement.present)
            return fieldError(requirement.field, QLatin1String(requirement.lacking));

    // Starting from the unit means every field the profile leaves out keeps the unit's value.
    TrxUnit target = unit;
    TrxSettings &settings = target.settings;
    QList<int> items;
    // Each deploy item is queued once: direction and radio mode together still queue
    // DeploySettings a single time.
    auto queue = [&items](int item) {
        if (!items.contains(item))
            items.append(item);
    };

    // Mask and power of one band are written by the same item, so either field queues it.
    if (has(wanted, Mask24) || has(wanted, OutputPower24)) {
        if (has(wanted, Mask24))
            target.mask24
                = maskFromFrequencies(at(wanted, Mask24).toArray(), kBaseFrequency24, unit.mask24);
        if (has(wanted, OutputPower24))
            settings.outputPower24 = powerIndex(at(wanted, OutputPower24), OutputPower24);
        queue(DeployMask24);
    }
    if (has(wanted, Mask58) || has(wanted, OutputPower58)) {
        if (has(wanted, Mask58))
            target.mask58
                = maskFromFrequencies(at(wanted, Mask58).toArray(), kBaseFrequency58, unit.mask58);
        if (has(wanted, OutputPower58))
            settings.outputPower58 = powerIndex(at(wanted, OutputPower58), OutputPower58);
        queue(DeployMask58);
    }
    if (has(wanted, Direction)) {
        // The profile's text becomes the list index; index 2 is the pin 10 selection, refused
        // below FirstPin10Protocol.
        const int index = directionList().indexOf(at(wanted, Direction).toString());
        if (index == 2 && protocolVersion < FirstPin10Protocol)
            return fieldError(Direction, QStringLiteral("the unit has no pin 10 selection"));
        settings.direction = index;
        queue(DeploySettings);
    }
    if (has(wanted, RadioMode)) {
        const QStringList modes = radioModeList(capabilities, protocolVersion);
        const int index = modes.indexOf(at(wanted, RadioMode).toString());
        // A mode the unit does not offer is refused here, with the unit's own choices listed.
        if (index < 0)
            return fieldError(RadioMode,
                QStringLiteral("the unit offers only: %1").arg(modes.join(QLatin1String(", "))));
        settings.radioMode = index;
        queue(DeploySettings);
    }
    const struct
    {
        const char *field;
        int *value;
    } switches[] = { { AdaptiveHopping, &settings.adaptiveHopping },
        { DownstreamRdm, &settings.downstreamRdm }, { Enable58GHz, &settings.enable58GHz } };
    // Each switch present is stored as 1 or 0 and queues DeploySettings.
    for (const auto &onOff : switches) {
        if (!has(wanted, onOff.field))
            continue;
        *onOff.value = at(wanted, onOff.field).toBool() ? 1 : 0;
        queue(DeploySettings);
    }
    if (has(wanted, DeviceLabel)) {
        const QString label = at(wanted, DeviceLabel).toString();
        // Checked again because a label from the template never went through parse().
        const Error labelError = checkLabel(label);
        if (labelError.isError())
            return labelError;
        settings.deviceLabel = label;
        queue(DeployDeviceLabel);
    }

    // Items in the order the window's factory defaults write them.
    std::sort(items.begin(), items.end());
    // Items are sorted by their values before being handed back.
    result.target = target;
    result.items = items;
    return {};
}

} // namespace Profile

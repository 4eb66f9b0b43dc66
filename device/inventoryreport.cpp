/*
 * Turns inventory units and events into the text the user reads: CSV, indented JSON or an aligned
 * table for the listing, and JSON or plain text for one unit's history. columns() fixes the column
 * order that values(), csv() and json() all follow, so a column added there must be added to
 * values() and to csv()'s field list at the same position. compact() prints any JSON value with
 * its quotes and escapes; table(), changeLines() and eventSummary() use it so that labels and
 * setting values holding control characters show escaped. historyText() is built from
 * eventSummary() and changeLines() for each event.
 */
#include "device/inventoryreport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace InventoryReport {

namespace {

// Milliseconds and a literal Z; every caller converts with toUTC() first, so the Z is true.
const char *const TimeFormat = "yyyy-MM-dd'T'HH:mm:ss.zzz'Z'";

// The unit's values in the order of columns(), with timesSeen as text; json() and table() pair
// them with keys and headers by position.
QStringList values(const InventoryUnit &unit)
{
    return { unit.serial, unit.model, unit.firmware, unit.label, unit.firstSeen, unit.lastSeen,
        QString::number(unit.timesSeen), unit.lastStore };
}

// Undefined or null prints as (none); anything else as compact JSON, so the string a-tab-b prints
// as "a\tb", quotes included.
QString compact(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("(none)");
    // A one-element array prints one value as JSON, quotes and escapes included.
    const QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // The compact document is the value wrapped in [ and ]; dropping the first and last byte
    // leaves the value alone, e.g. ["Stage"] gives "Stage".
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// A missing key or a value that is not a string gives an empty string.
QString detail(const InventoryEvent &event, const char *key)
{
    return event.details.value(QLatin1String(key)).toString();
}

} // namespace

QStringList columns()
{
    return { "serial", "model", "firmware", "label", "firstSeen", "lastSeen", "timesSeen",
        "lastStore" };
}

// Example: say "hi" becomes "say ""hi""" and " x" becomes " x" in quotes; an empty value stays
// empty and unquoted.
QString csvField(const QString &value)
{
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))
        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    QString doubled = value;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString csv(const QVector<InventoryUnit> &units)
{
    QString text = columns().join(QLatin1Char(',')) + QLatin1String("\r\n");
    // About 128 characters per unit is only a size hint to cut reallocations; longer rows still
    // work.
    text.reserve(text.size() + units.size() * 128);
    for (const InventoryUnit &unit : units) {
        // The six text columns that come before timesSeen, in column order; timesSeen is a number
        // and never needs quoting.
        for (const QString *value : { &unit.serial, &unit.model, &unit.firmware, &unit.label,
                 &unit.firstSeen, &unit.lastSeen }) {
            text += csvField(*value);
            text += QLatin1Char(',');
        }
        text += QString::number(unit.timesSeen);
        text += QLatin1Char(',');
        text += csvField(unit.lastStore);
        text += QLatin1String("\r\n");
    }
    return text;
}

QString json(const QVector<InventoryUnit> &units)
{
    QJsonArray rows;
    const QStringList keys = columns();
    for (const InventoryUnit &unit : units) {
        const QStringList row = values(unit);
        QJsonObject object;
        // Every column goes in as a string first; the two inserts below replace timesSeen with a
        // number and lastStore with JSON null when it is empty.
        for (int k = 0; k < keys.size(); ++k)
            object.insert(keys.at(k), row.at(k));
        object.insert(QStringLiteral("timesSeen"), unit.timesSeen);
        object.insert(QStringLiteral("lastStore"),
            unit.lastStore.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(unit.lastStore));
        rows.append(object);
    }
    // The schema name and version let a reader check the format before reading the units.
    const QJsonObject document { { "schema", "ravix-cli-inventory" }, { "schemaVersion", 1 },
        { "units", rows } };
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QString table(const QVector<InventoryUnit> &units)
{
    const QStringList headers { "Serial", "Model", "Firmware", "Label", "First seen", "Last seen",
        "Seen", "Last store" };
    QVector<int> widths;
    for (const QString &header : headers)
        widths.append(header.size());
    QVector<QStringList> rows;
    for (const InventoryUnit &unit : units) {
        QStringList row = values(unit);
        // A label is the unit's, not ours: control characters are shown escaped.
        row[3] = compact(unit.label).mid(1).chopped(1);
        // Each column grows to its longest cell, header included, counted in QChars.
        for (int k = 0; k < row.size(); ++k)
            widths[k] = qMax(widths[k], int(row.at(k).size()));
        rows.append(row);
    }
    // Every cell but the last is padded to its column width plus two spaces; the last is left as
    // it is, so no line ends in padding.
    const auto line = [&widths](const QStringList &cells) {
        QString text;
        for (int k = 0; k < cells.size(); ++k)
            text
                += k + 1 < cells.size() ? cells.at(k).leftJustified(widths.at(k) + 2) : cells.at(k);
        return text + QLatin1Char('\n');
    };
    QString text = line(headers);
    for (const QStringList &row : rows)
        text += line(row);
    text += QStringLiteral("%1 unit(s)\n").arg(units.size());
    return text;
}

// Reads the "changes" array of {field, old, new}; an event without it gives an empty array and no
// lines, and a missing old or new value prints as (none).
QStringList changeLines(const InventoryEvent &event)
{
    QStringList lines;
    for (const QJsonValue &change : event.details.value(QLatin1String("changes")).toArray()) {
        const QJsonObject object = change.toObject();
        lines.append(QStringLiteral("%1: %2 -> %3")
                         .arg(object.value(QLatin1String("field")).toString(),
                             compact(object.value(QLatin1String("old"))),
                             compact(object.value(QLatin1String("new")))));
    }
    return lines;
}

// Builds "kind (program): what"; a kind not handled below leaves what empty.
QString eventSummary(const InventoryEvent &event)
{
    QString what;
    if (event.kind == QLatin1String(InventoryEvent::Load)) {
        const QJsonObject unit = event.details.value(QLatin1String("unit")).toObject();
        const QJsonObject dongle = event.details.value(QLatin1String("dongle")).toObject();
        what = QStringLiteral("%1, firmware %2, label %3, dongle v%4")
                   .arg(unit.value(QLatin1String("model")).toString(),
                       unit.value(QLatin1String("firmware")).toString(),
                       compact(event.details.value(QLatin1String("settings"))
                                   .toObject()
                                   .value(QLatin1String("deviceLabel"))),
                       dongle.value(QLatin1String("version")).toString());
    } else if (event.kind == QLatin1String(InventoryEvent::Store)) {
        // verified true, false, or absent (or not a bool), the last meaning the store was not read
        // back.
        const QJsonValue verified = event.details.value(QLatin1String("verified"));
        const QString check = verified.isBool()
            ? (verified.toBool() ? QStringLiteral("verified")
                                 : QStringLiteral("read back different"))
            : QStringLiteral("not read back");
        const QString outcome = detail(event, "outcome");
        // An outcome that already names the check is kept as is, e.g. "stored and verified";
        // otherwise the check is added, as in "stored (not read back)".
        what = outcome.contains(check) ? outcome : QStringLiteral("%1 (%2)").arg(outcome, check);
    } else if (event.kind == QLatin1String(InventoryEvent::FirmwareUpdate)) {
        const QJsonValue version = event.details.value(QLatin1String("blockVersion"));
        // The first arg() fills %1 to %3 (package, first 12 digest characters, block version),
        // then %4 frames and %5 outcome; missing frames print as 0.
        what = QStringLiteral("package %1 (SHA-256 %2..., block %3, %4 frames): %5")
                   .arg(detail(event, "package"), detail(event, "digest").left(12),
                       version.isString() ? version.toString() : QStringLiteral("unknown"))
                   .arg(event.details.value(QLatin1String("frames")).toInt())
                   .arg(detail(event, "outcome"));
    } else if (event.kind == QLatin1String(InventoryEvent::FactoryDefaults)) {
        what = QStringLiteral("factory settings sent (not stored until a store)");
    }
    // Kind and program always lead the line, whatever the kind.
    return QStringLiteral("%1 (%2): %3").arg(event.kind, event.program, what);
}

QString historyJson(const QString &serial, const QVector<InventoryEvent> &events)
{
    QJsonArray rows;
    for (const InventoryEvent &event : events) {
        // time, kind and program go in first; a details key of the same name then replaces that
        // value.
        QJsonObject object { { "time", event.time.toUTC().toString(QLatin1String(TimeFormat)) },
            { "kind", event.kind }, { "program", event.program } };
        for (auto it = event.details.begin(); it != event.details.end(); ++it)
            object.insert(it.key(), it.value());
        rows.append(object);
    }
    const QJsonObject document { { "schema", "ravix-cli-history" }, { "schemaVersion", 1 },
        { "serial", serial }, { "events", rows } };
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QString historyText(const QString &serial, const QVector<InventoryEvent> &events)
{
    // A count line, then each event in the order given, with its changes indented four spaces
    // beneath it.
    QString text = QStringLiteral("Unit %1: %2 event(s)\n").arg(serial).arg(events.size());
    for (const InventoryEvent &event : events) {
        text += event.time.toUTC().toString(QLatin1String(TimeFormat)) + QLatin1Char(' ')
            + eventSummary(event) + QLatin1Char('\n');
        for (const QString &line : changeLines(event))
            text += QLatin1String("    ") + line + QLatin1Char('\n');
    }
    return text;
}

} // namespace InventoryReport

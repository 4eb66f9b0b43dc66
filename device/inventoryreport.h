#pragma once

#include "device/inventorydatabase.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The inventory as the user reads it: the listing as CSV, JSON or a table,
// one unit's history as JSON or text. Shared by ravix-cli and the window.
namespace InventoryReport {

// The listing's columns, in order; the CSV header and the JSON keys.
QStringList columns();
// One CSV field: quoted when it holds a comma, a quote, a line break or
// white space at either end; a quote inside is doubled.
QString csvField(const QString &value);
// Header line and one line per unit, each ending in CRLF.
QString csv(const QVector<InventoryUnit> &units);
// {"schema": "ravix-cli-inventory", "schemaVersion": 1, "units": [...]}
QString json(const QVector<InventoryUnit> &units);
// Aligned columns for the terminal.
QString table(const QVector<InventoryUnit> &units);

// "deviceLabel: "Stage left" -> "Stage right"" for each changed setting of a
// store; empty for other events.
QStringList changeLines(const InventoryEvent &event);
// One line saying what happened: "store (ravix-cli): stored and verified".
QString eventSummary(const InventoryEvent &event);
// {"schema": "ravix-cli-history", "schemaVersion": 1, "serial": ..., "events": [...]}
QString historyJson(const QString &serial, const QVector<InventoryEvent> &events);
// Oldest first; a store's changes indented under it.
QString historyText(const QString &serial, const QVector<InventoryEvent> &events);

} // namespace InventoryReport

/*
 * Serves the inventory rows to the table view: setUnits replaces the whole listing with a model
 * reset, setConnectedSerial repaints only the rows of the old and the new connected unit, and data
 * answers the display, sort, font, tooltip and serial roles from the stored rows.
 */
#include "ui/inventorytablemodel.h"

#include <QFont>

namespace {
// Count is not a column: it ends the enum, so it gives the column count and, as Count - 1, the
// last column index.
enum Column { Serial, Model, Firmware, Label, FirstSeen, LastSeen, TimesSeen, LastStore, Count };

// Stored times are UTC; the table shows them in local time.
QString localTime(const QString &utc)
{
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    // A string that does not parse as an ISO time is shown unchanged rather than blank.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                          : utc;
}
} // namespace

void InventoryTableModel::setUnits(const QVector<InventoryUnit> &units)
{
    beginResetModel();
    rows = units;
    endResetModel();
}

void InventoryTableModel::setConnectedSerial(const QString &serial)
{
    if (serial == connectedSerial)
        return;
    const QString previous = connectedSerial;
    connectedSerial = serial;
    // Only the rows of the two units change: a large table is not sorted anew.
    for (int row = 0; row < rows.size(); ++row) {
        const QString &rowSerial = rows.at(row).serial;
        // A row with an empty serial never matches, so it is not repainted when the connection
        // ends.
        if (!rowSerial.isEmpty() && (rowSerial == previous || rowSerial == serial))
            emit dataChanged(index(row, 0), index(row, Count - 1));
    }
}

int InventoryTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int InventoryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count;
}

QVariant InventoryTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const InventoryUnit &unit = rows.at(index.row());
    // An empty connectedSerial marks no row, not even one whose serial is empty.
    const bool connected = !connectedSerial.isEmpty() && unit.serial == connectedSerial;
    if (role == SerialRole)
        return unit.serial;
    if (role == Qt::FontRole && connected) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role == Qt::ToolTipRole && connected)
        return tr("Connected now");
    // Sorting uses SortRole, which gives the stored UTC string for times and the plain serial, so
    // the "(connected)" suffix and the local-time format never change the order.
    if (role != Qt::DisplayRole && role != SortRole)
        return QVariant();
    switch (index.column()) {
    case Serial:
        return connected && role == Qt::DisplayRole ? tr("%1 (connected)").arg(unit.serial)
                                                    : unit.serial;
    case Model:
        return unit.model;
    case Firmware:
        return unit.firmware;
    case Label:
        return unit.label;
    case FirstSeen:
        return role == SortRole ? unit.firstSeen : localTime(unit.firstSeen);
    case LastSeen:
        return role == SortRole ? unit.lastSeen : localTime(unit.lastSeen);
    case TimesSeen:
        // The count is returned as a number, so it sorts numerically, e.g. 10 after 9.
        return unit.timesSeen;
    case LastStore:
        return unit.lastStore;
    default:
        return QVariant();
    }
}

QVariant InventoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Serial:
        return tr("Serial");
    case Model:
        return tr("Model");
    case Firmware:
        return tr("Firmware");
    case Label:
        return tr("Label");
    case FirstSeen:
        return tr("First seen");
    case LastSeen:
        return tr("Last seen");
    case TimesSeen:
        return tr("Seen");
    case LastStore:
        return tr("Last store");
    default:
        return QVariant();
    }
}

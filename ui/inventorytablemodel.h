#pragma once

#include "device/inventorydatabase.h"

#include <QAbstractTableModel>
#include <QVector>

// The inventory listing as a table: one row per unit, the unit connected now
// in bold with "(connected)" after its serial number. Sorts by SortRole
// (numbers as numbers).
class InventoryTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int SerialRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setUnits(const QVector<InventoryUnit> &units);
    const QVector<InventoryUnit> &units() const { return rows; }
    void setConnectedSerial(const QString &serial);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<InventoryUnit> rows;
    QString connectedSerial;
};

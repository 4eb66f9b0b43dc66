#pragma once

#include <QStringList>
#include <QVector>

// The inventory file's layout by version (PRAGMA user_version). Migration k
// takes a file from version k to k + 1; a new file runs all of them, so the
// first version's layout is built and then carried forward like any old file.
namespace InventorySchema {

// "Ravx": marks the file as an inventory, so a foreign database is not taken for one.
constexpr int ApplicationId = 0x52617678;

const QVector<QStringList> &migrations();
inline int currentVersion()
{
    return int(migrations().size());
}

} // namespace InventorySchema

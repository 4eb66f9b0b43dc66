#pragma once

#include <QString>
#include <QStringList>

// The global options that choose the inventory file: --inventory PATH (or
// --inventory=PATH) and --no-inventory. Taken out of the arguments before the
// command is parsed, wherever they stand before "--".
struct InventoryOption
{
    bool enabled = true;
    QString path; // the default file when not given
    QString error; // a usage error naming the word
};

InventoryOption takeInventoryOption(QStringList &arguments, const QString &defaultPath);

// The deploy list: which setting groups the next store writes.
#include "ui/configurator.h"

#include <QDebug>
#include <QStringList>

void Configurator::deployListAppend(int mode)
{
    // A mode that is already queued is not added again, so each group is written once by the next
    // store, in the order it was first queued.
    if (deployList.contains(mode))
        return;
    deployList.append(mode);

    QStringList values;
    for (int item : qAsConst(deployList))
        values.append(QString::number(item));
    // Logs the whole queue in one line, for example modes 3 and 5 as "(3, 5)".
    qDebug().noquote() << QStringLiteral("(%1)").arg(values.join(QStringLiteral(", ")));
    // The title mark and status note follow whether the list is empty, so they are refreshed after
    // every change.
    showUnstoredEdits();
}

void Configurator::deployListClear()
{
    deployList.clear();
    showUnstoredEdits();
}

// Batch mode: the snapshot of the current masks and the store of saved
// index/value pairs. Choosing steps and "Start" have no effect yet.
#include "ui/configurator.h"
#include "ui/maskpanel.h"

#include <QDebug>

void Configurator::batchModeSave(int index, int value)
{
    batchValues.append(qMakePair(index, value));
}

int Configurator::batchModeLoad(int index)
{
    // The earliest pair for an index wins.
    for (const QPair<int, int> &pair : qAsConst(batchValues)) {
        if (pair.first == index)
            return pair.second;
    }
    return -1;
}

void Configurator::on_batchSaveCurrent_clicked()
{
    batchValues.clear();
    savedMask24.copyStateFrom(masks->mask24());
    savedMask58.copyStateFrom(masks->mask58());
    qDebug() << "Configurator: on_batchSaveCurrent_clicked:" << masks->mask24().frequencyTable()
             << savedMask24.frequencyTable();
}

void Configurator::on_batchStart_clicked() { }

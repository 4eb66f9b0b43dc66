/*
 * Appends frames and sleeps to one list under a mutex, so threads can record while another reads;
 * mark and stepsSince cut out the steps added after a given point.
 */
#include "bench/replayscript.h"

#include <QMutexLocker>

void ReplayScript::frameWritten(const QByteArray &frame)
{
    QMutexLocker locker(&mutex);
    steps.append({ frame, 0 });
}

void ReplayScript::slept(int ms)
{
    if (ms <= 0)
        return;
    QMutexLocker locker(&mutex);
    steps.append({ QByteArray(), ms });
}

int ReplayScript::mark() const
{
    QMutexLocker locker(&mutex);
    return steps.size();
}

QList<ReplayScript::Step> ReplayScript::stepsSince(int mark) const
{
    QMutexLocker locker(&mutex);
    return steps.mid(mark);
}

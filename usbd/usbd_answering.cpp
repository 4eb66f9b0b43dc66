// A dongle that stops answering: its firmware has hung, the port stays open
// and accepts bytes, nothing comes back. Noticed from the requests themselves.
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/seriallinetiming.h"

#include <QDebug>

void Usbd::noteAnswered()
{
    silentSinceMs = -1;
    if (dongleAnswering)
        return;
    dongleAnswering = true;
    qDebug() << "Usbd: the dongle answers again";
    announce([this] { emit dongleAnswersAgain(); });
}

void Usbd::noteUnanswered(qint64 requestStartedMs)
{
    if (silentSinceMs < 0)
        silentSinceMs = requestStartedMs;
    const qint64 silentMs = clock->nowMs() - silentSinceMs;
    // While answers that did not come in time are still awaited, the dongle
    // may be answering behind them: only a longer silence counts.
    const qint64 boundMs = owedAnswerBytes > 0 ? qint64(SerialLineTiming::LateAnswerSilenceMs)
                                               : qint64(NotAnsweringMs);
    if (!dongleAnswering || silentMs < boundMs)
        return;
    dongleAnswering = false;
    // What it sends once it answers again may be late for any earlier request.
    owedAnswerBytes = 0;
    strayAnswerPossible = true;
    qDebug() << "Usbd: the dongle has not answered for" << silentMs << "ms";
    announce([this] { emit dongleNotAnswering(); });
}

void Usbd::resetAnswering()
{
    silentSinceMs = -1;
    owedAnswerBytes = 0;
    strayAnswerPossible = false;
    dongleAnswering = true;
}

// As at an unplug, the load or store in progress cannot go on; unlike an
// unplug the dongle stays open, so the unit is let go here and found again by
// the normal unit query once the dongle answers.
void Usbd::detachUnitOfSilentDongle()
{
    if (!unitAttached)
        return;
    unitAttached = false;
    unitMissCounter = 0;
    qDebug() << "Usbd: checkUSBDevice: Dongle does not answer, Ravix has been detached";
    setProtocolVersion(-1);
    liveDataEnabled = 0;
    announce([this] { emit dmxDetached(); });
}

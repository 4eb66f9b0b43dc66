/*
 * Two event filters on a widget's EnabledChange that let every event through: EnabledWatch hands
 * each new state to its callback, and EnableVeto notes the state others asked for and writes it
 * back unless vetoed. Each is the widget's QObject child.
 */
#include "ui/enabledwatch.h"

#include <QEvent>

EnabledWatch::EnabledWatch(QWidget *watched, std::function<void(bool)> changed)
    : QObject(watched), watched(watched), changed(std::move(changed))
{
    watched->installEventFilter(this);
}

bool EnabledWatch::eventFilter(QObject *object, QEvent *event)
{
    if (object == watched && event->type() == QEvent::EnabledChange)
        changed(watched->isEnabled());
    return false;
}

EnableVeto::EnableVeto(QWidget *widget)
    : QObject(widget), widget(widget), wanted(!widget->testAttribute(Qt::WA_ForceDisabled))
{
    widget->installEventFilter(this);
}

void EnableVeto::setVetoed(bool value)
{
    vetoed = value;
    apply();
}

bool EnableVeto::eventFilter(QObject *object, QEvent *event)
{
    if (object != widget || event->type() != QEvent::EnabledChange || applying)
        return false;
    // Someone else set the widget's own state: that is what they want once no veto holds.
    wanted = !widget->testAttribute(Qt::WA_ForceDisabled);
    if (vetoed && wanted)
        apply();
    return false;
}

void EnableVeto::apply()
{
    // Marks its own setEnabled so the filter does not take the resulting change for someone else's
    // request.
    applying = true;
    widget->setEnabled(wanted && !vetoed);
    applying = false;
}

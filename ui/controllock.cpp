#include "ui/controllock.h"

ControlLock::ControlLock(const QList<QWidget *> &widgets)
{
    // Every state is taken before any widget is disabled: some widgets follow
    // others (the profile buttons follow "Store and Disconnect").
    for (QWidget *widget : widgets)
        // The widget's own setting, not one inherited from a disabled parent.
        states.append({ widget, !widget->testAttribute(Qt::WA_ForceDisabled) });
    for (QWidget *widget : widgets)
        widget->setEnabled(false);
}

ControlLock::~ControlLock()
{
    if (keep)
        return;
    for (const auto &state : qAsConst(states))
        if (state.first)
            state.first->setEnabled(state.second);
}

#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

// Keeps a set of widgets disabled while a write to the unit runs, so nothing
// can be edited that the write would then drop, and gives each widget back
// the state it had when the lock ends, unless it is to stay locked.
class ControlLock
{
public:
    explicit ControlLock(const QList<QWidget *> &widgets);
    ~ControlLock();
    ControlLock(const ControlLock &) = delete;
    ControlLock &operator=(const ControlLock &) = delete;

    // The widgets stay disabled when the lock ends (the unit went, or the
    // window locked its controls meanwhile for another reason).
    void keepLocked() { keep = true; }

private:
    QList<QPair<QPointer<QWidget>, bool>> states; // widget, enabled before
    bool keep = false;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// Calls back whenever a widget becomes enabled or disabled, however that
// happens, so controls can follow a state the window's other code decides.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QWidget *watched, std::function<void(bool enabled)> changed);
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QPointer<QWidget> watched;
    std::function<void(bool)> changed;
};

// Keeps a widget disabled while a veto holds, whatever else enables it, and
// gives it back the state the rest of the window asked for when the veto ends.
class EnableVeto : public QObject
{
public:
    explicit EnableVeto(QWidget *widget);
    void setVetoed(bool vetoed);
    bool isVetoed() const { return vetoed; }
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void apply();

    QPointer<QWidget> widget;
    bool wanted;
    bool vetoed = false;
    bool applying = false;
};

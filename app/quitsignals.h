#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a desktop logout, a closed terminal, Ctrl-C in
// the terminal that started the window) reach the window's event loop as
// quitRequested() instead of ending the process at once: the handler only
// writes a byte into a pipe that the event loop watches.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; there is one instance in the program.
    explicit QuitSignals(QObject *parent = nullptr);
    // Gives the signals their default actions back.
    ~QuitSignals() override;

    bool isInstalled() const { return notifier != nullptr; }

signals:
    // One per signal received, on the thread of the event loop.
    void quitRequested(int signalNumber);

private:
    QSocketNotifier *notifier = nullptr;
};

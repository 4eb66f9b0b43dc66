/*
 * Wires the dongle link's signals to the window's slots in two groups that start-up can make at
 * different times, and routes log-file failures to the window's status box. connectLinkToWindow
 * makes both groups, status first.
 */
#include "app/linkwiring.h"

#include "app/logsink.h"
#include "ui/configurator.h"
#include "usbd/usbd.h"

void connectLinkStatusToWindow(Usbd *usbd, Configurator *window)
{
    QObject::connect(usbd, &Usbd::showDongleVersion, window, &Configurator::showDongleVersion);
    QObject::connect(usbd, &Usbd::showProtocolVersion, window, &Configurator::showProtocolVersion);
    QObject::connect(usbd, &Usbd::accessDenied, window, &Configurator::showAccessDenied);
    QObject::connect(
        usbd, &Usbd::dongleNotAnswering, window, &Configurator::dongleStoppedAnswering);
    QObject::connect(usbd, &Usbd::dongleAnswersAgain, window, &Configurator::dongleAnswersAgain);
}

void connectUnitEventsToWindow(Usbd *usbd, Configurator *window)
{
    QObject::connect(usbd, &Usbd::dmxAttached, window, &Configurator::loadRavix);
    QObject::connect(usbd, &Usbd::dmxDetached, window, &Configurator::unloadRavix);
    QObject::connect(usbd, &Usbd::updateLiveData, window, &Configurator::updateLiveData);
}

void connectLinkToWindow(Usbd *usbd, Configurator *window)
{
    connectLinkStatusToWindow(usbd, window);
    connectUnitEventsToWindow(usbd, window);
}

void connectLogFailuresToWindow(Configurator *window)
{
    // The message is captured by value and the call is queued, so it runs later in the window's
    // thread with its own copy of the text.
    setLogFailureReporter([window](const QString &message) {
        // Any thread may log; the status box is the GUI thread's.
        QMetaObject::invokeMethod(
            window, [window, message] { window->addStatusMessage(message); }, Qt::QueuedConnection);
    });
}

void disconnectLogFailures()
{
    // A reporter that does nothing, not an empty one: tellFailure prints to standard error only
    // when the reporter is empty, so failures from here on are dropped.
    setLogFailureReporter([](const QString &) {});
}

#pragma once

#include <QObject>
#include <QString>
#include <functional>

class Clock;
class MessagePane;
class QPlainTextEdit;
class Usbd;

// The status box, the user's message list: every panel's messages, the
// advice on a dongle that cannot be opened, and what to do next when no
// dongle is found or no unit answers.
class StatusBox : public QObject
{
    Q_OBJECT

public:
    StatusBox(QPlainTextEdit *box, Usbd *usbd, Clock *clock, QObject *parent);

    // Says what to do when no dongle is found after start-up, unless
    // dongleAway says the dongle was closed on purpose by then: plug it in,
    // or, when RAVIX_DONGLE_PORT names a port, the port that was tried. A
    // dongle that is there but refused (showAccessDenied) is not said to be
    // missing.
    void startGuidance(std::function<bool()> dongleAway);
    // Says what to check when "Connecting..." finds no unit for a while;
    // connecting tells whether the window still waits for one. Nothing is
    // said while the dongle does not answer; the wait starts again when it
    // answers.
    void watchForUnit(std::function<bool()> connecting);

public slots:
    // Appends one line and shows it, wherever the box was scrolled to.
    void addStatusMessage(const QString &message);
    // A plugged-in dongle that cannot be opened and what to do: the udev rules
    // or the group for a permission error, closing the other program for a
    // busy port (Usbd::accessDenied).
    void showAccessDenied(const QString &device, int dongleType, int error);

private:
    void startUnitWatch();
    void dongleAnswersAgain();

    MessagePane *box;
    Usbd *usbd;
    Clock *clock;
    int connectAttempt = 0;
    std::function<bool()> unitWatch;
    // errno of the last dongle that could not be opened, 0 when none.
    int refusedOpenError = 0;
};

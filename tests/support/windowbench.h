#pragma once

// The window on the simulated bench: a simulated dongle with a unit cabled to
// it, the dongle link on the rig's seams, and the window on the same virtual
// clock with a recording prompt, wired to the link as the program wires them.
// Nothing runs in real time: timers fire only when the bench advances the clock.
#include "sim/simrig.h"
#include "support/recordingprompt.h"
#include "ui/configurator.h"
#include "usbd/usbd.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class WindowBench
{
public:
    // The dongle's firmware version can be changed through dongle before
    // start() opens it; the defaults need no update.
    explicit WindowBench(SimDongle::Generation generation = SimDongle::Generation::V3,
        const SimUnitModel &model = SimUnitModel::full(2), int debugMode = 0);
    ~WindowBench();

    // Creates the link (which opens the dongle at once when it can) and the window.
    void start();

    // Moves virtual time forward, running every timer that falls due.
    void advance(qint64 ms);
    // Advances in small steps until done() holds; false when maxMs passed first.
    bool advanceUntil(const std::function<bool()> &done, qint64 maxMs = 10000);
    // Starts the bench if needed and waits until the window shows an open dongle.
    bool waitForDongle(qint64 maxMs = 3000);

    // Clicks "Connect" and advances until the load ends: true on "Load
    // Complete!", false on a failure box, a cancelled command, a locked window
    // or when maxMs passed.
    bool connectAndLoad(qint64 maxMs = 20000);
    void clickConnect();

    // The commands the unit received, without the status query that the
    // dongle's own default output keeps sending.
    QList<int> unitCommands() const;

    // The lines of the window's status box.
    QStringList statusLines() const;
    bool statusContains(const QString &line) const { return statusLines().contains(line); }

    // A widget of the window by object name; fails the lookup with a null pointer.
    template<typename T> T *widget(const QString &objectName) const
    {
        return window->findChild<T *>(objectName);
    }
    QPushButton *button(const QString &objectName) const { return widget<QPushButton>(objectName); }
    QComboBox *combo(const QString &objectName) const { return widget<QComboBox>(objectName); }
    QLabel *label(const QString &objectName) const { return widget<QLabel>(objectName); }
    QLineEdit *lineEdit(const QString &objectName) const { return widget<QLineEdit>(objectName); }
    QPlainTextEdit *textView(const QString &objectName) const
    {
        return widget<QPlainTextEdit>(objectName);
    }
    QString text(const QString &labelName) const;

    // Declared in destruction order reversed: the window goes first, then the
    // link (which still reboots the simulated dongle), then the hardware.
    SimRig rig;
    RecordingPrompt prompt;
    // Where the window's device logs go unless a test names another folder
    // (never the folder the test runs in).
    QTemporaryDir logFolder;
    std::unique_ptr<Usbd> usbd;
    std::unique_ptr<Configurator> window;

    SimDongle &dongle() { return rig.dongle; }
    SimUnit &unit() { return rig.unit; }
    VirtualClock &clock() { return rig.clock; }

private:
    int debugMode;
};

/*
 * Runs the window on the simulated rig using only the virtual clock. start() builds the link on
 * the rig's USB and serial seams, then builds the window on that link. Every wait moves the clock
 * forward in 10 ms steps and polls a condition between steps. Waits and loads judge progress only
 * by the window's widgets and the prompt's recorded message boxes, so a test sees what a
 * technician would see.
 */
#include "support/windowbench.h"

#include "app/linkwiring.h"

namespace {
// Virtual time per step while waiting; shorter than every timer of the link.
constexpr qint64 StepMs = 10;
// What the dongle's default output asks the unit.
constexpr int DongleStatusQuery = 2;
} // namespace

WindowBench::WindowBench(SimDongle::Generation generation, const SimUnitModel &model, int debugMode)
    : rig(generation, model), debugMode(debugMode)
{ }

WindowBench::~WindowBench()
{
    // The window was built on the raw link pointer, so it is destroyed first. The link goes next,
    // while the rig it reboots still exists.
    window.reset();
    usbd.reset();
}

void WindowBench::start()
{
    // A second call does nothing, so waitForDongle can start the bench whether or not the test
    // already did.
    if (window)
        return;
    usbd = std::make_unique<Usbd>(rig.usb(), rig.serial(), &rig.clock);
    window = std::make_unique<Configurator>(nullptr, usbd.get(), debugMode, &prompt, &rig.clock);
    window->setLogDirectory(logFolder.path() + QLatin1Char('/'));
    connectLinkToWindow(usbd.get(), window.get());
}

void WindowBench::advance(qint64 ms)
{
    rig.clock.advance(ms);
}

bool WindowBench::advanceUntil(const std::function<bool()> &done, qint64 maxMs)
{
    // The deadline is in virtual time. For example, with the clock at 500 and maxMs 3000, the wait
    // gives up once the clock reaches 3500, after at most 300 steps.
    const qint64 end = rig.clock.nowMs() + maxMs;
    // done() is checked before any step, so a condition that already holds returns true without
    // moving the clock.
    while (!done()) {
        if (rig.clock.nowMs() >= end)
            return false;
        rig.clock.advance(StepMs);
    }
    return true;
}

bool WindowBench::waitForDongle(qint64 maxMs)
{
    start();
    // An open link is not enough: the window must also have replaced "-" in its dongleVersion
    // label.
    return advanceUntil(
        [this] { return usbd->isDongleOpen() && text(QStringLiteral("dongleVersion")) != "-"; },
        maxMs);
}

void WindowBench::clickConnect()
{
    button(QStringLiteral("connect"))->click();
}

bool WindowBench::connectAndLoad(qint64 maxMs)
{
    if (!waitForDongle())
        return false;
    // These counts are taken before the click, so only lines and boxes added by this load decide
    // how it ended.
    const int linesBefore = statusLines().size();
    const int boxesBefore = prompt.messages().size();
    clickConnect();

    bool complete = false;
    auto ended = [&] {
        const QStringList added = statusLines().mid(linesBefore);
        // complete is kept apart because advanceUntil only reports that some ending came, not
        // which one.
        complete = added.contains(QStringLiteral("Load Complete!"));
        return complete || prompt.messages().size() > boxesBefore
            || added.contains(QStringLiteral("Cancelled. Disconnecting..."));
    };
    advanceUntil(ended, maxMs);
    return complete;
}

QList<int> WindowBench::unitCommands() const
{
    QList<int> commands = rig.unit.receivedCommands();
    // removeAll drops every 2, however often the dongle sent it.
    commands.removeAll(DongleStatusQuery);
    return commands;
}

QStringList WindowBench::statusLines() const
{
    const QString all = widget<QPlainTextEdit>(QStringLiteral("statusBox"))->toPlainText();
    // An empty box gives an empty list, since splitting an empty string would give one empty line.
    return all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n'));
}

QString WindowBench::text(const QString &labelName) const
{
    const QLabel *found = label(labelName);
    return found ? found->text() : QString();
}

/*
 * Builds the program's link and window around a counting serial device and a counting clock that
 * feed one request tally and one replay script, then drives the window by clicking its buttons by
 * object name and running the event loop until its status box or link state shows the end. Each
 * timed operation snapshots the tally, the slept time, process CPU time and the script position at
 * its start and subtracts them at its end. connectAndLoad starts its timing on a signal, while
 * store times one synchronous click.
 */
#include "bench/windowrig.h"

#include "app/linkwiring.h"
#include "ui/configurator.h"
#include "usbd/usbd.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <sys/resource.h>

namespace {
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system CPU time; 1 s and 500 µs give 1000.5 ms.
    const auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

const char *const LoadComplete = "Load Complete!";
constexpr int LoopPollMs = 50;

// Runs the event loop until done() holds or timeoutMs passed; true when done.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass runs a nested event loop for at most 50 ms, so done is checked at least that often
    // and the timeout can be overshot by up to one pass.
    while (!done() && timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(LoopPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Checked once more so that work finished during the last pass still counts as done.
    return done();
}
} // namespace

WindowRig::WindowRig(const QByteArray &donglePort) : noUsbDongles(&Clock::real())
{
    // Set before the Usbd is made; the destructor unsets it after the link is gone.
    qputenv(TtySerialDevice::PortEnvironmentVariable, donglePort);
    // Serial device and clock record into the same script, so frames and sleeps keep the order in
    // which they happened.
    serial.setScript(&script);
    clock.setScript(&script);
    usbd = std::make_unique<Usbd>(&noUsbDongles, &serial, &clock);
    window = std::make_unique<Configurator>(nullptr, usbd.get(), 0, &prompt, &clock);
    // As start-up hands over the log folder; a store writes its device log there.
    window->setLogDirectory(logFolder.path() + QLatin1Char('/'));
    window->connectUploadThread();
    connectLinkStatusToWindow(usbd.get(), window.get());
    window->show();
    connectUnitEventsToWindow(usbd.get(), window.get());
}

WindowRig::~WindowRig()
{
    // The window goes before the link it was given a pointer to.
    window.reset();
    usbd.reset();
    qunsetenv(TtySerialDevice::PortEnvironmentVariable);
}

bool WindowRig::dongleOpen() const
{
    return usbd->isDongleOpen();
}

WindowRig::Interval WindowRig::connectAndLoad(int timeoutMs)
{
    Interval interval;
    QElapsedTimer timer;
    RequestTally::Counts startCounts;
    qint64 startSlept = 0;
    double startCpu = 0;
    int startStep = 0;
    bool complete = false;

    // The link announces the unit's protocol right before it emits
    // dmxAttached, whose receiver is the window's load: that announcement
    // marks the start of the load.
    QObject context;
    QObject::connect(usbd.get(), &Usbd::showProtocolVersion, &context, [&](int version) {
        // Negative versions are ignored, and once the timer runs a later announcement does not
        // restart the timing.
        if (version < 0 || timer.isValid())
            return;
        timer.start();
        startCounts = tally.snapshot();
        startSlept = clock.sleptMs();
        startCpu = processCpuMs();
        startStep = script.mark();
    });
    auto *statusBox = window->findChild<QPlainTextEdit *>(QStringLiteral("statusBox"));
    QObject::connect(statusBox, &QPlainTextEdit::textChanged, &context, [&] {
        // Only the first "Load Complete!" last line after the start closes the interval; elapsedUs
        // stays -1 if none comes within timeoutMs.
        if (complete || !timer.isValid()
            || statusBox->document()->lastBlock().text() != QLatin1String(LoadComplete))
            return;
        complete = true;
        interval.elapsedUs = timer.nsecsElapsed() / 1000;
        interval.requests = tally.snapshot() - startCounts;
        interval.sleptMs = clock.sleptMs() - startSlept;
        interval.cpuMs = processCpuMs() - startCpu;
        interval.script = script.stepsSince(startStep);
    });

    // Both handlers are connected before the click, so nothing emitted during it is missed.
    window->findChild<QPushButton *>(QStringLiteral("connect"))->click();
    runUntil([&] { return complete; }, timeoutMs);
    return interval;
}

WindowRig::Interval WindowRig::store(const QList<int> &items)
{
    Interval interval;
    for (int item : items)
        window->deployListAppend(item);
    auto *storeButton = window->findChild<QPushButton *>(QStringLiteral("storeAndDisconnect"));
    // A disabled button returns an untouched Interval with elapsedUs -1.
    if (!storeButton->isEnabled())
        return interval;
    const RequestTally::Counts startCounts = tally.snapshot();
    const qint64 startSlept = clock.sleptMs();
    const double startCpu = processCpuMs();
    const int startStep = script.mark();
    QElapsedTimer timer;
    timer.start();
    storeButton->click(); // the whole store runs inside the click
    interval.elapsedUs = timer.nsecsElapsed() / 1000;
    interval.cpuMs = processCpuMs() - startCpu;
    interval.requests = tally.snapshot() - startCounts;
    interval.sleptMs = clock.sleptMs() - startSlept;
    interval.script = script.stepsSince(startStep);
    return interval;
}

QString WindowRig::upload(const QString &packageFile, int timeoutMs)
{
    // ended scans only lines added since the click; when several match, the last one seen is
    // returned.
    static const QStringList ends { QStringLiteral("Update complete!"),
        QStringLiteral("Update canceled!"), QStringLiteral("USB Error!"),
        QStringLiteral("File Error!"), QStringLiteral("Timeout!"),
        QStringLiteral("Communication error!"), QStringLiteral("CRC Error!"),
        QStringLiteral("File not found!"), QStringLiteral("File data error!"),
        QStringLiteral("The dongle does not answer!"),
        QStringLiteral("No answer from the Ravix bootloader!") };
    // Counting the lines before the click keeps an end text from an earlier upload from ending
    // this one at once.
    const int linesBefore = statusLines().size();
    QString end;
    const auto ended = [&] {
        for (const QString &line : statusLines().mid(linesBefore))
            if (ends.contains(line))
                end = line;
        return !end.isEmpty();
    };
    window->findChild<QLineEdit *>(QStringLiteral("updaterFile"))->setText(packageFile);
    window->findChild<QPushButton *>(QStringLiteral("updaterStart"))->click();
    runUntil(ended, timeoutMs);
    return end;
}

void WindowRig::clickStore()
{
    window->findChild<QPushButton *>(QStringLiteral("storeAndDisconnect"))->click();
}

bool WindowRig::waitForUnload(int timeoutMs)
{
    return runUntil([this] { return !usbd->isUnitAttached(); }, timeoutMs);
}

void WindowRig::idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString WindowRig::dongleVersionText() const
{
    return window->findChild<QLabel *>(QStringLiteral("dongleVersion"))->text();
}

QStringList WindowRig::statusLines() const
{
    return window->findChild<QPlainTextEdit *>(QStringLiteral("statusBox"))
        ->toPlainText()
        .split(QLatin1Char('\n'));
}

// ravix-cli: fleet configuration of Ravix units from the command line.
#include "app/logsink.h"
#include "app/platform.h"
#include "cli/commandline.h"
#include "cli/eventdriver.h"
#include "cli/ravixcli.h"
#include "sim/simrig.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Runs the event loop for a while: the link's timers and the worker's signals.
class EventLoopDriver : public EventDriver
{
public:
    void step(int ms) override
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// Ctrl-C only sets the tool's flags (atomics) and wakes the event loop
// through a pipe; the tool ends at a safe point. The first asks to stop after
// the current unit, the second to cancel it.
int signalPipe[2] = { -1, -1 };
RavixCli *interruptedCli = nullptr;
void onInterrupt(int)
{
    const char byte = interruptedCli ? char(interruptedCli->interrupt()) : 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// With --simulate a fleet is a row of simulated units: when one is done it is
// unplugged, and the next one, with its own serial number and factory
// settings, is plugged in a moment later.
void swapSimulatedUnit(SimRig &rig, int &unitsMade)
{
    rig.unit.setCabled(false);
    QTimer::singleShot(4000, [&rig, &unitsMade] {
        SimUnitModel model = rig.unit.model();
        ++unitsMade;
        model.serialNumber = QByteArray::fromHex("001a2b3c00");
        model.serialNumber[4] = char(unitsMade);
        rig.unit.setModel(model);
        rig.unit.setWorkingSettings(SimUnitSettings());
        rig.unit.setStoredSettings(SimUnitSettings());
        rig.unit.setCabled(true);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // Past a file-size limit a write fails (and the file is kept) instead of
    // the process being killed; set before the log file is first written.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const GlobalOptions options = takeGlobalOptions(arguments);
    const bool simulate = options.simulate;
    const bool log = options.log;

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (log) {
        const QString logDirectory = logDirectoryFor(documentsFolder());
        QDir().mkpath(logDirectory);
        installLogSink(logDirectory);
        // A log file that cannot be written is told once, as the tool's own message.
        setLogFailureReporter([](const QString &message) {
            QTextStream(stderr) << "ravix-cli: " << message << '\n';
        });
    } else {
        // Diagnostics go to the log file only; the terminal shows the tool's own lines.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }

    std::unique_ptr<SimRig> rig;
    std::unique_ptr<Usbd> usbd;
    if (simulate) {
        rig = std::make_unique<SimRig>(
            SimDongle::Generation::V3, SimUnitModel::full(2), &Clock::real());
        usbd = std::make_unique<Usbd>(rig->usb(), rig->serial(), &Clock::real());
    } else {
        initUsbLibrary();
        usbd = std::make_unique<Usbd>();
    }

    EventLoopDriver driver;
    RavixCli cli(usbd.get(), &Clock::real(), &driver, out, err);
    cli.progressOnTerminal = ::isatty(STDERR_FILENO) == 1;
    int unitsMade = 1;
    if (rig)
        cli.unitDone = [&rig, &unitsMade] { swapSimulatedUnit(*rig, unitsMade); };

    if (::pipe(signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [&cli, &err] {
            char byte = 1;
            [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
            err << '\n' << cli.interruptNotice(byte) << '\n';
            err.flush();
        });
        interruptedCli = &cli;
        std::signal(SIGINT, onInterrupt);
    }

    const int code = cli.run(arguments);
    out.flush();
    err.flush();
    return code;
}

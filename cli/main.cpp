// ravix-cli: fleet configuration of Ravix units from the command line.
#include "app/logsink.h"
#include "app/platform.h"
#include "cli/eventdriver.h"
#include "cli/ravixcli.h"
#include "cli/stopsignals.h"
#include "sim/simrig.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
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
    StopSignals::guardClosedStandardStreams();
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool simulate = arguments.removeAll(QStringLiteral("--simulate")) > 0;
    const bool log = arguments.removeAll(QStringLiteral("--log")) > 0;

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (log) {
        const QString logDirectory = logDirectoryFor(documentsFolder());
        QDir().mkpath(logDirectory);
        installLogSink(logDirectory);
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
    // Past a file-size limit a write fails (and the file is kept) instead of
    // the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    int unitsMade = 1;
    if (rig)
        cli.unitDone = [&rig, &unitsMade] { swapSimulatedUnit(*rig, unitsMade); };

    // Ctrl-C, SIGTERM and SIGHUP only set the tool's flags; it ends at a safe point.
    StopSignals::install(&cli, &application, [&cli, &err](int interruptNumber) {
        err << '\n' << cli.interruptNotice(interruptNumber) << '\n';
        err.flush();
    });

    const int code = StopSignals::checkedExitCode(out, err, cli.run(arguments));
    err.flush();
    StopSignals::endBySignalIfStopped();
    return code;
}

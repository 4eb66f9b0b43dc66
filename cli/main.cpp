// ravix-cli: fleet configuration of Ravix units from the command line.
#include "app/logsink.h"
#include "app/platform.h"
#include "cli/commandline.h"
#include "cli/eventdriver.h"
#include "cli/inventoryoption.h"
#include "cli/ravixcli.h"
#include "cli/stopsignals.h"
#include "device/inventoryrecorder.h"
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
    // Past a file-size limit a write fails (and the file is kept) instead of
    // the process being killed; set before the log file is first written.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const GlobalOptions options = takeGlobalOptions(arguments);
    const bool simulate = options.simulate;
    const bool log = options.log;
    const InventoryOption inventory
        = takeInventoryOption(arguments, InventoryDatabase::defaultPath());

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!inventory.error.isEmpty()) {
        err << "ravix-cli: " << inventory.error << "\nTry 'ravix-cli --help'.\n";
        return RavixCli::ExitUsage;
    }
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

    // Reading the inventory needs no dongle: no link is made for it.
    if (RavixCli::readsInventoryOnly(arguments)) {
        RavixCli reader(nullptr, &Clock::real(), nullptr, out, err);
        reader.inventoryPath = inventory.enabled ? inventory.path : QString();
        return StopSignals::checkedExitCode(out, err, reader.run(arguments));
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

    // Ctrl-C, SIGTERM and SIGHUP only set the tool's flags; it ends at a safe point.
    StopSignals::install(&cli, &application, [&cli, &err](int interruptNumber) {
        err << '\n' << cli.interruptNotice(interruptNumber) << '\n';
        err.flush();
    });

    // Recording happens on its own thread; what is queued is written before the end.
    std::unique_ptr<InventoryRecorder> recorder;
    if (inventory.enabled) {
        recorder = std::make_unique<InventoryRecorder>(inventory.path);
        cli.recorder = recorder.get();
    }

    int code = cli.run(arguments);
    StopSignals::tellPending();
    if (recorder) {
        recorder->waitUntilWritten(InventoryDatabase::BusyTimeoutMs + 5000);
        // A problem with the inventory is said once and changes no exit status.
        for (const QString &notice : recorder->takeNotices())
            err << "ravix-cli: " << notice << '\n';
    }
    code = StopSignals::checkedExitCode(out, err, code);
    err.flush();
    StopSignals::endBySignalIfStopped();
    return code;
}

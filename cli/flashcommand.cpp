// `flash`: the unit firmware upload through the window's upload worker, with
// the window's outcomes and texts and a progress bar on the terminal.
#include "cli/eventdriver.h"
#include "cli/ravixcli.h"
#include "device/deployitem.h"
#include "device/trxdisplay.h"
#include "device/unitreader.h"
#include "device/unitwriter.h"
#include "firmware/serialthread.h"
#include "firmware/uploadreport.h"
#include "usbd/usbd.h"

namespace {

constexpr int StepMs = 10;
constexpr int BarWidth = 40;
// How long a single flash looks for a unit to reboot before it asks for a power-on.
constexpr qint64 RebootSearchMs = 3000;
const char *const DongleSilentResult = "The dongle does not answer!";
const char *const DongleSilentText
    = "The dongle does not answer! Please unplug and replug the dongle!";

QString progressBar(int value, int range)
{
    const int filled = range > 0 ? int(qint64(value) * BarWidth / range) : BarWidth;
    const int percent = range > 0 ? int(qint64(value) * 100 / range) : 100;
    return QStringLiteral("\r[%1%2] %3% (%4/%5 bytes)")
        .arg(QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char('-')))
        .arg(percent, 3)
        .arg(value)
        .arg(range);
}

} // namespace

int RavixCli::flashUnit(const QString &packageFile, UnitOutcome &outcome)
{
    // A unit that can reboot itself into its bootloader is asked to, as the window does.
    bool rebooted = false;
    if (usbd->isUnitAttached()) {
        TrxUnit unit;
        UnitReader reader(usbd);
        if (reader.read(unit) == UnitReader::ReadOk) {
            outcome.serial = serialNumberText(unit.identity.serialNumber);
            outcome.label = unit.settings.deviceLabel;
            if (unit.capabilities.supportsAutoReboot) {
                out << "Trying to reboot Ravix...\n";
                rebooted = UnitWriter(usbd, clock).deploy(DeployReboot, unit);
            }
        }
    }

    SerialThread worker(*clock);
    worker.setUsbd(usbd);
    switch (worker.package()->loadRFP(packageFile)) {
    case RFP::LoadCannotOpen:
        err << "File not found!\n";
        outcome.result = QStringLiteral("File not found!");
        return ExitBadInput;
    case RFP::LoadVerifyFailed:
    case RFP::LoadNoHeader:
        err << "File data error! Failed to verify file contents!\n";
        outcome.result = QStringLiteral("File data error!");
        return ExitBadInput;
    default:
        break;
    }

    // The dongle may have gone since it was found: without it the handshake
    // would wait for ever.
    if (!usbd->isDongleOpen() || !usbd->isDongleAnswering()) {
        err << DongleSilentText << '\n';
        outcome.result = QLatin1String(DongleSilentResult);
        return ExitFailed;
    }
    // A rebooted unit answers within moments; one powered on by hand is waited for.
    worker.setHandshakeLimitMs(rebooted ? SerialThread::RebootedUnitHandshakeMs : 0);

    out << "Firmware upgrade...\n";
    if (outcome.serial.isEmpty())
        out << "Power the unit on now.\n";
    out.flush();
    int range = 0;
    int value = 0;
    QObject::connect(&worker, &SerialThread::initUpdaterProgressBar, [&](int r) {
        range = r;
        value = 0;
        err << progressBar(value, range);
        err.flush();
    });
    QObject::connect(&worker, &SerialThread::setUpdaterProgressBar, [&](int v) {
        value = v;
        err << progressBar(value, range);
        err.flush();
    });
    usbd->enterUpdaterMode();
    worker.startProcess();
    bool canceled = false;
    while (!worker.isFinished()) {
        if (stopRequested && !canceled) {
            // The outcome is written before the stop, as the window's Cancel does.
            worker.setResult(BootloaderUpload::Canceled);
            worker.stopProcess();
            canceled = true;
        }
        driver->step(StepMs);
    }
    worker.wait();
    driver->step(0); // the last progress signals
    if (range > 0)
        err << '\n';

    const int result = worker.result();
    int code = ExitOk;
    if (const char *endText = uploadEndText(result)) {
        outcome.result = QLatin1String(endText);
        outcome.ok = result == BootloaderUpload::UploadComplete;
        code = outcome.ok ? ExitOk : ExitFailed;
        // Supervision stopped rescheduling itself while the worker held usbLock.
        usbd->checkUSBDevice();
        usbd->dmxOff();
    } else {
        usbd->closeUSBDevice();
        usbd->scanUSB();
        code = ExitFailed;
        if (const UploadReport *report = uploadFailureReport(result)) {
            outcome.result = QLatin1String(report->status);
            err << report->status << ' ' << report->boxText << '\n';
        }
    }
    if (usbd->usbDongleType == DongleV3)
        usbd->rebootDongle();
    out << outcome.result << '\n';
    out.flush();
    return code;
}

int RavixCli::flash(const QString &packageFile, bool fleet)
{
    if (!fleet) {
        if (!waitForDongle(unitWaitMs))
            return ExitFailed;
        // A unit may already run its application: find it so it can be rebooted.
        connectUnit(RebootSearchMs);
        UnitOutcome outcome;
        return flashUnit(packageFile, outcome);
    }

    QList<UnitOutcome> outcomes;
    out << "Fleet: connect the units one after another; Ctrl-C ends after the current unit.\n";
    out.flush();
    while (!stopRequested) {
        if (!connectUnit(-1))
            break;
        UnitOutcome outcome;
        const int code = flashUnit(packageFile, outcome);
        outcomes.append(outcome);
        out << "#" << outcomes.size() << " unit " << outcome.serial << ": " << outcome.result
            << '\n';
        out.flush();
        if (code == ExitBadInput)
            break;
        out << "Disconnect the unit.\n";
        out.flush();
        if (!waitForUnitGone())
            break;
    }
    printSummary(outcomes);
    for (const UnitOutcome &outcome : outcomes)
        if (!outcome.ok)
            return ExitFailed;
    return outcomes.isEmpty() ? ExitFailed : ExitOk;
}

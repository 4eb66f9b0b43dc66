// `flash`: the unit firmware upload through the window's upload worker, with
// the window's outcomes and texts and a progress bar on the terminal.
#include "cli/eventdriver.h"
#include "cli/ravixcli.h"
#include "device/deployitem.h"
#include "device/trxdisplay.h"
#include "device/unitreader.h"
#include "device/unitwriter.h"
#include "firmware/packagecheck.h"
#include "firmware/packagereport.h"
#include "firmware/rfp.h"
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

// Without a terminal the progress is one line per tenth of the upload.
constexpr int ProgressSteps = 10;

int percentOf(int value, int range)
{
    return range > 0 ? int(qint64(value) * 100 / range) : 100;
}

QString progressBar(int value, int range)
{
    const int filled = range > 0 ? int(qint64(value) * BarWidth / range) : BarWidth;
    return QStringLiteral("\r[%1%2] %3% (%4/%5 bytes)")
        .arg(QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char('-')))
        .arg(percentOf(value, range), 3)
        .arg(value)
        .arg(range);
}

QString progressLine(int value, int range)
{
    return QStringLiteral("Uploaded %1% (%2/%3 bytes)\n")
        .arg(percentOf(value, range))
        .arg(value)
        .arg(range);
}

// What a unit holds when its upload was cut short.
QString canceledUploadState(bool rebooted, int value, int range)
{
    if (range == 0)
        return rebooted ? QStringLiteral("no firmware was written; the unit waits in its "
                                         "bootloader: switch it off and on to start its "
                                         "old firmware")
                        : QStringLiteral("no firmware was written; the unit is unchanged");
    return QStringLiteral("stopped at %1% (%2/%3 bytes): the unit's firmware is incomplete, "
                          "flash the unit again before using it")
        .arg(percentOf(value, range))
        .arg(value)
        .arg(range);
}

} // namespace

int RavixCli::flashUnit(const QString &packageFile, UnitOutcome &outcome)
{
    TrxUnit unit;
    bool unitRead = false;
    const bool unitRunning = usbd->isUnitAttached();
    if (unitRunning) {
        UnitReader reader(usbd);
        unitRead = reader.read(unit) == UnitReader::ReadOk;
        if (unitRead) {
            recordLoad(unit);
            outcome.serial = serialNumberText(unit.identity.serialNumber);
            unitInProgressSerial = outcome.serial;
            outcome.label = unit.settings.deviceLabel;
        }
    }

    // The package is read and checked before the unit is touched: a mistyped
    // path or a broken package leaves a working unit running.
    SerialThread worker(*clock);
    worker.setUsbd(usbd);
    const PackageCheck check = checkPackageFile(packageFile, *worker.package());
    if (const PackageReport *report = packageLoadFailureReport(check.loadResult)) {
        reportPackageFailure(packageFile, *report, check.faultText());
        outcome.result = QLatin1String(report->status);
        return ExitBadInput;
    }

    // A dongle that cannot carry the upload is refused before the unit is
    // rebooted into a bootloader that nothing would reach.
    if (usbd->isDongleOpen() && !SerialThread::dongleCarriesUpload(usbd->usbDongleType)) {
        err << SerialThread::dongleCannotCarryUploadText() << '\n';
        outcome.result = QStringLiteral("Not flashed: the dongle cannot carry an upload.");
        return ExitFailed;
    }

    // A unit that can reboot itself into its bootloader is asked to, as the window does.
    bool rebooted = false;
    if (unitRead && unit.capabilities.supportsAutoReboot) {
        err << "Trying to reboot Ravix...\n";
        rebooted = UnitWriter(usbd, clock).deploy(DeployReboot, unit);
    }

    // The dongle may have gone since it was found: without it the handshake
    // would wait for ever.
    if (!usbd->isDongleOpen() || !usbd->isDongleAnswering()) {
        errorOut() << DongleSilentText << '\n';
        outcome.result = QLatin1String(DongleSilentResult);
        return ExitFailed;
    }
    // A rebooted unit answers within moments; one powered on by hand is waited for.
    worker.setHandshakeLimitMs(rebooted ? SerialThread::RebootedUnitHandshakeMs : 0);

    // Progress and prompts go to standard error, with the upload's progress:
    // standard output holds only the result.
    err << "Firmware upgrade...\n";
    // The handshake waits for the bootloader: a unit the tool did not reboot
    // starts it only when switched on.
    if (!rebooted)
        err << powerOnText(unitRunning) << '\n';
    err.flush();
    int range = 0;
    int value = 0;
    int shownStep = -1;
    auto showProgress = [&] {
        if (progressOnTerminal) {
            err << progressBar(value, range);
        } else {
            const int step = range > 0 ? int(qint64(value) * ProgressSteps / range) : 0;
            if (step == shownStep)
                return;
            shownStep = step;
            err << progressLine(value, range);
        }
        err.flush();
    };
    QObject::connect(&worker, &SerialThread::initUpdaterProgressBar, [&](int r) {
        range = r;
        value = 0;
        shownStep = -1;
        showProgress();
    });
    QObject::connect(&worker, &SerialThread::setUpdaterProgressBar, [&](int v) {
        value = v;
        showProgress();
    });
    usbd->enterUpdaterMode();
    worker.startProcess();
    bool canceled = false;
    QString canceledState;
    while (!worker.isFinished()) {
        // A first Ctrl-C lets the upload finish (a cut upload leaves the unit
        // without firmware); it ends at once only a wait for a unit the tool
        // has not touched. A second Ctrl-C cancels in any case.
        const bool untouched = !rebooted && range == 0;
        waitingForUntouchedUnit = untouched;
        if (!canceled && (cancelRequested || (stopRequested && untouched))) {
            canceledState = canceledUploadState(rebooted, value, range);
            // The outcome is written before the stop, as the window's Cancel does.
            worker.setResult(BootloaderUpload::Canceled);
            worker.stopProcess();
            canceled = true;
        }
        driver->step(StepMs);
    }
    worker.wait();
    waitingForUntouchedUnit = false;
    driver->step(0); // the last progress signals
    if (progressOnTerminal && range > 0)
        err << '\n'; // the next line starts below the bar
    err.flush();

    const int result = worker.result();
    int code = ExitOk;
    if (const char *endText = uploadEndText(result)) {
        outcome.result = QLatin1String(endText);
        outcome.ok = result == BootloaderUpload::UploadComplete;
        code = outcome.ok ? ExitOk : ExitFailed;
        if (canceled && !outcome.ok) {
            errorOut() << "Update canceled: " << canceledState << '\n';
            outcome.result += QStringLiteral(" (") + canceledState + QLatin1Char(')');
        } else if (!outcome.ok) {
            errorOut() << outcome.result << '\n';
        }
        // Supervision stopped rescheduling itself while the worker held usbLock.
        usbd->checkUSBDevice();
        usbd->dmxOff();
    } else {
        usbd->closeUSBDevice();
        usbd->scanUSB();
        code = ExitFailed;
        if (const UploadReport *report = uploadFailureReport(result)) {
            outcome.result = QLatin1String(report->status);
            errorOut() << report->status << ' ' << report->boxText << '\n';
        }
    }
    // A unit that was not read before cannot be named: its update is not recorded.
    recordUpload(unit.identity.serialNumber, packageFile, worker, value, range, outcome.result);
    if (usbd->usbDongleType == DongleV3)
        usbd->rebootDongle();
    err.flush();
    return code;
}

void RavixCli::reportPackageFailure(
    const QString &packageFile, const PackageReport &report, const QString &fault)
{
    errorOut() << packageFile << ": " << report.status;
    if (QLatin1String(report.boxText) != QLatin1String(report.status))
        err << ' ' << report.boxText;
    // The generic texts of an unreadable package say what was wrong with it.
    if (report.loadResult == RFP::LoadVerifyFailed || report.loadResult == RFP::LoadNoHeader)
        err << ' ' << fault;
    err << '\n';
}

int RavixCli::flash(const QString &packageFile, bool fleet)
{
    unitWork = "firmware update";

    // The package is checked before any wait for a dongle or a unit, as
    // apply checks its profile: a mistyped name is told at once. It is read
    // again for each unit, which may come much later.
    const PackageCheck check = checkPackageFile(packageFile);
    if (const PackageReport *report = packageLoadFailureReport(check.loadResult)) {
        reportPackageFailure(packageFile, *report, check.faultText());
        return ExitBadInput;
    }

    if (!fleet) {
        if (!waitForDongle(unitWaitMs))
            return ExitFailed;
        // A unit may already run its application: find it so it can be rebooted.
        connectUnit(RebootSearchMs);
        UnitOutcome outcome;
        unitInProgress = true;
        const int code = flashUnit(packageFile, outcome);
        unitInProgress = false;
        // A failure has been told on standard error.
        if (code == ExitOk)
            out << outcome.result << '\n';
        return code;
    }

    // A package with nothing for the units fits none of them.
    return runFleet(
        [&](int, UnitOutcome &outcome) {
            outcome.code = flashUnit(packageFile, outcome);
            return outcome.code != ExitBadInput;
        },
        false);
}

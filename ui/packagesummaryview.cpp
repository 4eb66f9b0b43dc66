// The Firmware Update tab's view of the chosen package: the firmware it holds
// and whether it fits the loaded unit, read and checked the moment it is
// chosen. No file, a file that cannot be read as a package or a package that
// cannot fit keeps Start disabled, with the reason beside it.
#include "ui/packagesummaryview.h"

#include "device/trxdisplay.h"
#include "device/trxtables.h"
#include "firmware/packagecheck.h"
#include "firmware/packagesummary.h"
#include "ui/enabledwatch.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const char *const UnknownModel = "Unknown";

// A package may name a microcontroller by the signature the unit reports;
// such an id gets its model name.
QString mcuNameForId(int mcuId)
{
    const QString name = getModelFromSignature(hexWordText(quint32(mcuId)));
    return name == QLatin1String(UnknownModel) ? QString() : name;
}
} // namespace

PackageSummaryView::PackageSummaryView(const Widgets &widgets,
    std::function<QByteArray()> loadedUnitSerial, std::function<bool()> uploadRunning,
    QObject *parent)
    : QObject(parent),
      ui(widgets),
      loadedUnitSerial(std::move(loadedUnitSerial)),
      uploadRunning(std::move(uploadRunning))
{
    startVeto = new EnableVeto(ui.updaterStart);
    connect(ui.updaterFile, &QLineEdit::textChanged, this, &PackageSummaryView::showPackageSummary);
    // After the dialog's slot (bound first, when the form was built): the
    // same file chosen again may have changed.
    connect(ui.updaterOpen, &QPushButton::clicked, this, &PackageSummaryView::showPackageSummary);
    // A unit loaded or gone changes what fits.
    new EnabledWatch(ui.unitLoaded, [this](bool) { showPackageSummary(); });
    showPackageSummary();
}

// Learnt from the unit's bootloader in an earlier upload of this session.
int PackageSummaryView::loadedUnitMcuId() const
{
    const QByteArray serial = loadedUnitSerial();
    return serial.isEmpty() ? -1 : bootloaderMcuIds.value(serial, -1);
}

void PackageSummaryView::uploadEnded(const QByteArray &serial, int mcuId)
{
    if (mcuId >= 0 && !serial.isEmpty())
        bootloaderMcuIds.insert(serial, mcuId);
    showPackageSummary();
}

void PackageSummaryView::showPackageSummary()
{
    const QString path = ui.updaterFile->text();
    RFP package;
    // Read and checked as it is chosen: a file that cannot be uploaded keeps
    // Start disabled, with its fault named beside it.
    const PackageCheck check = checkPackageFile(path, package);
    if (!check.ok()) {
        const QString fault = check.faultText();
        // No file yet is no fault to show, only the reason Start waits.
        if (check.fault == PackageCheck::NoFileChosen)
            ui.updaterPackageSummary->clear();
        else
            ui.updaterPackageSummary->setText(fault);
        ui.updaterStart->setToolTip(fault);
        startVeto->setVetoed(!uploadRunning());
        return;
    }

    const PackageSummary summary(package, mcuNameForId);
    const int unitMcuId = loadedUnitMcuId();
    QStringList lines { tr("The package holds:") };
    for (const QString &line : summary.blockLines())
        lines.append(QStringLiteral("  ") + line);
    lines.append(summary.fitText(unitMcuId));
    ui.updaterPackageSummary->setText(lines.join(QLatin1Char('\n')));

    const QString refusal = summary.refusalText(unitMcuId);
    ui.updaterStart->setToolTip(refusal);
    // While an upload runs the button is Cancel, which must stay usable.
    startVeto->setVetoed(!refusal.isEmpty() && !uploadRunning());
}

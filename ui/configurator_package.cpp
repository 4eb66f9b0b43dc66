// The Firmware Update tab's view of the chosen package: the firmware it holds
// and whether it fits the loaded unit. A package that cannot fit keeps Start
// disabled, with the reason beside it.
#include "ui/configurator.h"

#include "device/trxdisplay.h"
#include "device/trxtables.h"
#include "firmware/packagesummary.h"
#include "ui/enabledwatch.h"
#include "ui_configurator.h"

#include <QFileInfo>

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

void Configurator::setUpPackageSummary()
{
    startVeto = new EnableVeto(ui->updaterStart);
    connect(ui->updaterFile, &QLineEdit::textChanged, this, &Configurator::showPackageSummary);
    // After the dialog's slot (bound first, when the form was built): the
    // same file chosen again may have changed.
    connect(ui->updaterOpen, &QPushButton::clicked, this, &Configurator::showPackageSummary);
    // A unit loaded or gone changes what fits.
    new EnabledWatch(ui->storeAndDisconnect, [this](bool) { showPackageSummary(); });
    showPackageSummary();
}

QByteArray Configurator::loadedUnitSerial() const
{
    if (!ui->storeAndDisconnect->isEnabled())
        return QByteArray();
    const QByteArray &serial = trxUnit.identity.serialNumber;
    // Five 0xFF bytes: the unit has no serial number of its own to tell it by.
    if (serial.isEmpty() || serial == QByteArray(serial.size(), char(0xFF)))
        return QByteArray();
    return serial;
}

// Learnt from the unit's bootloader in an earlier upload of this session.
int Configurator::loadedUnitMcuId() const
{
    const QByteArray serial = loadedUnitSerial();
    return serial.isEmpty() ? -1 : bootloaderMcuIds.value(serial, -1);
}

void Configurator::packageUploadEnded()
{
    const int mcuId = serialThread.handshakeMcuId();
    if (mcuId >= 0 && !uploadUnitSerial.isEmpty())
        bootloaderMcuIds.insert(uploadUnitSerial, mcuId);
    showPackageSummary();
}

void Configurator::showPackageSummary()
{
    const QString path = ui->updaterFile->text();
    RFP package;
    // Start reports files that cannot be read; here they only show nothing.
    if (!QFileInfo(path).isFile() || package.loadRFP(path) != RFP::LoadOk) {
        ui->updaterPackageSummary->clear();
        ui->updaterStart->setToolTip(QString());
        startVeto->setVetoed(false);
        return;
    }

    const PackageSummary summary(package, mcuNameForId);
    const int unitMcuId = loadedUnitMcuId();
    QStringList lines { tr("The package holds:") };
    for (const QString &line : summary.blockLines())
        lines.append(QStringLiteral("  ") + line);
    lines.append(summary.fitText(unitMcuId));
    ui->updaterPackageSummary->setText(lines.join(QLatin1Char('\n')));

    const QString refusal = summary.refusalText(unitMcuId);
    ui->updaterStart->setToolTip(refusal);
    // While an upload runs the button is Cancel, which must stay usable.
    startVeto->setVetoed(!refusal.isEmpty() && !uploadRunning);
}

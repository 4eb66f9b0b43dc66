// Profiles in the window: "Save Profile..." writes the loaded unit's editable
// settings as the controls show them, "Apply Profile..." puts a profile's
// values into the controls and queues them for the next store. The file is
// the one ravix-cli writes and reads, through the same code.
#include "ui/configurator.h"
#include "ui/maskpanel.h"

#include "device/deployitem.h"
#include "device/profilefile.h"
#include "device/savefile.h"
#include "ui/enabledwatch.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

#include <QDir>
#include <QFile>

namespace {
const char *const ProfileFilter
    = QT_TRANSLATE_NOOP("Configurator", "Ravix Profile (*.json);;All Files (*)");
// Protocol-0 units of the K7/K8 era have none of the settings a profile holds.
constexpr int FirstProfileProtocol = 1;
} // namespace

void Configurator::setUpProfiles()
{
    // A profile needs a loaded unit, exactly when its settings can be stored.
    const auto follow = [this](bool loaded) {
        ui->saveProfile->setEnabled(loaded);
        ui->applyProfile->setEnabled(loaded);
    };
    new EnabledWatch(ui->storeAndDisconnect, follow);
    follow(ui->storeAndDisconnect->isEnabled());
}

TrxUnit Configurator::shownUnit()
{
    TrxUnit unit = trxUnit;
    unit.settings = settingsToDeploy();
    unit.settings.outputPower24 = ui->outputPower24->currentIndex();
    unit.settings.outputPower58 = ui->outputPower58->currentIndex();
    unit.settings.deviceLabel = ui->deviceLabel->text();
    masks->mask24().packMask();
    unit.mask24 = masks->mask24().maskBytes();
    masks->mask58().packMask();
    unit.mask58 = masks->mask58().maskBytes();
    return unit;
}

bool Configurator::profilesSupported()
{
    if (usbd->protocolVersion >= FirstProfileProtocol)
        return true;
    prompt->warning(
        this, tr("Profiles"), tr("Units of the K7/K8 era (protocol 0) have no profile."));
    return false;
}

void Configurator::on_saveProfile_clicked()
{
    if (!profilesSupported())
        return;
    const QString suggested = QDir(workingDirectory)
                                  .filePath(QStringLiteral("profile_%1.json")
                                                .arg(ui->trxSerial->text().simplified().replace(
                                                    QLatin1Char(' '), QLatin1Char('_'))));
    const QString fileName
        = prompt->saveFileName(this, tr("Save Profile"), suggested, tr(ProfileFilter));
    if (fileName.isEmpty())
        return;

    const QString failure
        = saveFileContents(fileName, Profile::fileBytes(shownUnit(), usbd->protocolVersion));
    if (!failure.isEmpty()) {
        const QString reason = tr("Cannot write %1: %2").arg(fileName, failure);
        addStatusMessage(tr("Profile not saved. %1").arg(reason));
        prompt->critical(this, tr("Error!"), reason);
        return;
    }
    addStatusMessage(tr("Profile saved to %1").arg(fileName));
}

void Configurator::on_applyProfile_clicked()
{
    if (!profilesSupported())
        return;
    const QString fileName
        = prompt->openFileName(this, tr("Apply Profile"), workingDirectory, tr(ProfileFilter));
    if (fileName.isEmpty())
        return;

    QFile file(fileName);
    QString failure;
    Profile::Plan plan;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = tr("Cannot read %1: %2").arg(fileName, file.errorString());
    } else {
        // One byte more than allowed tells a larger file (or an endless device) apart.
        const QByteArray bytes = file.read(Profile::MaxFileBytes + 1);
        if (bytes.size() > Profile::MaxFileBytes) {
            failure = tr("%1 is too large for a profile.").arg(fileName);
        } else {
            const Profile::Error error
                = Profile::planForOneUnit(bytes, shownUnit(), usbd->protocolVersion, plan);
            if (error.isError())
                failure = error.text();
        }
    }
    if (!failure.isEmpty()) {
        addStatusMessage(tr("Profile not applied: %1").arg(failure));
        prompt->warning(
            this, tr("Profile not applied"), tr("%1\n\nNothing was changed.").arg(failure));
        return;
    }

    showProfileValues(plan);
    for (int item : qAsConst(plan.items))
        deployListAppend(item);
    addStatusMessage(tr("Profile %1 applied. Click [Store and Disconnect] to save permanently!")
                         .arg(QDir::toNativeSeparators(fileName)));
}

// Only the groups the profile sets are touched; the others keep their edits.
void Configurator::showProfileValues(const Profile::Plan &plan)
{
    const TrxUnit &target = plan.target;
    const TrxSettings &settings = target.settings;
    if (plan.items.contains(DeployMask24)) {
        masks->mask24().loadAndShow(target.mask24);
        ui->outputPower24->setCurrentIndex(settings.outputPower24);
    }
    if (plan.items.contains(DeployMask58)) {
        masks->mask58().loadAndShow(target.mask58);
        ui->outputPower58->setCurrentIndex(settings.outputPower58);
    }
    if (plan.items.contains(DeploySettings)) {
        ui->direction->setCurrentIndex(settings.direction);
        ui->radioMode->setCurrentIndex(settings.radioMode);
        ui->adaptiveHopping->setCurrentIndex(settings.adaptiveHopping);
        ui->enableRDM->setCurrentIndex(settings.downstreamRdm);
        ui->enable58->setCurrentIndex(settings.enable58GHz);
    }
    if (plan.items.contains(DeployDeviceLabel))
        ui->deviceLabel->setText(settings.deviceLabel);
}

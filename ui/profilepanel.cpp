// Profiles in the window: "Save Profile..." writes the loaded unit's editable
// settings as the controls show them, "Apply Profile..." puts a profile's
// values into the controls and queues them for the next store. The file is
// the one ravix-cli writes and reads, through the same code.
#include "ui/profilepanel.h"

#include "device/profilefile.h"
#include "device/savefile.h"
#include "ui/enabledwatch.h"
#include "ui/prompt.h"
#include "usbd/usbd.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {
const char *const ProfileFilter
    = QT_TRANSLATE_NOOP("ProfilePanel", "Ravix Profile (*.json);;All Files (*)");
// Protocol-0 units of the K7/K8 era have none of the settings a profile holds.
constexpr int FirstProfileProtocol = 1;
} // namespace

ProfilePanel::ProfilePanel(const Widgets &widgets, Usbd *usbd, Prompt *prompt,
    std::function<TrxUnit()> shownUnit, QWidget *window)
    : QObject(window),
      ui(widgets),
      usbd(usbd),
      prompt(prompt),
      shownUnit(std::move(shownUnit)),
      window(window)
{
    connect(ui.saveProfile, &QPushButton::clicked, this, &ProfilePanel::saveProfile);
    connect(ui.applyProfile, &QPushButton::clicked, this, &ProfilePanel::applyProfile);
    // A profile needs a loaded unit, exactly when its settings can be stored.
    const auto follow = [this](bool loaded) {
        ui.saveProfile->setEnabled(loaded);
        ui.applyProfile->setEnabled(loaded);
    };
    new EnabledWatch(ui.unitLoaded, follow);
    follow(ui.unitLoaded->isEnabled());
}

bool ProfilePanel::profilesSupported()
{
    if (usbd->protocolVersion >= FirstProfileProtocol)
        return true;
    prompt->warning(
        window, tr("Profiles"), tr("Units of the K7/K8 era (protocol 0) have no profile."));
    return false;
}

void ProfilePanel::saveProfile()
{
    if (!profilesSupported())
        return;
    const QString suggested = QDir(workingDirectory)
                                  .filePath(QStringLiteral("profile_%1.json")
                                                .arg(ui.trxSerial->text().simplified().replace(
                                                    QLatin1Char(' '), QLatin1Char('_'))));
    const QString fileName
        = prompt->saveFileName(window, tr("Save Profile"), suggested, tr(ProfileFilter));
    if (fileName.isEmpty())
        return;

    const QString failure
        = saveFileContents(fileName, Profile::fileBytes(shownUnit(), usbd->protocolVersion));
    if (!failure.isEmpty()) {
        const QString reason = tr("Cannot write %1: %2").arg(fileName, failure);
        emit statusMessage(tr("Profile not saved. %1").arg(reason));
        prompt->critical(window, tr("Error!"), reason);
        return;
    }
    emit statusMessage(tr("Profile saved to %1").arg(fileName));
}

void ProfilePanel::applyProfile()
{
    if (!profilesSupported())
        return;
    const QString fileName
        = prompt->openFileName(window, tr("Apply Profile"), workingDirectory, tr(ProfileFilter));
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
        emit statusMessage(tr("Profile not applied: %1").arg(failure));
        prompt->warning(
            window, tr("Profile not applied"), tr("%1\n\nNothing was changed.").arg(failure));
        return;
    }

    emit profileApplied(plan);
    emit statusMessage(tr("Profile %1 applied. Click [Store and Disconnect] to save permanently!")
                           .arg(QDir::toNativeSeparators(fileName)));
}

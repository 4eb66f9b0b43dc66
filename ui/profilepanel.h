#pragma once

#include "device/profile.h"
#include "device/trxunit.h"

#include <QObject>
#include <QString>
#include <functional>

class Prompt;
class QLabel;
class QPushButton;
class QWidget;
class Usbd;

// Profiles in the window: "Save Profile..." writes the loaded unit's editable
// settings as the controls show them, "Apply Profile..." reads a profile and
// hands on its values for the controls and the next store.
class ProfilePanel : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QPushButton *saveProfile;
        QPushButton *applyProfile;
        // Enabled exactly while a loaded unit's settings can be stored.
        QWidget *unitLoaded;
        QLabel *trxSerial;
    };

    // shownUnit gives the loaded unit with the values its controls show;
    // window is the parent of the boxes the prompt shows.
    ProfilePanel(const Widgets &widgets, Usbd *usbd, Prompt *prompt,
        std::function<TrxUnit()> shownUnit, QWidget *window);

    // Profiles are proposed and looked for here.
    void setWorkingDirectory(const QString &directory) { workingDirectory = directory; }

signals:
    // A profile that fits the unit: its values go into the controls, its
    // groups are queued for the next store.
    void profileApplied(const Profile::Plan &plan);
    void statusMessage(const QString &message);

private:
    bool profilesSupported();
    void saveProfile();
    // A profile that does not fit the unit changes nothing.
    void applyProfile();

    Widgets ui;
    Usbd *usbd;
    Prompt *prompt;
    std::function<TrxUnit()> shownUnit;
    QWidget *window;
    QString workingDirectory;
};

#pragma once

#include "firmware/avrdudecommand.h"

#include <QObject>
#include <QString>
#include <memory>

class AvrdudeRunner;
class Clock;
class DongleFileCheck;
class EnableVeto;
class LinkHold;
class MessagePane;
class PanelHost;
class Prompt;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class Usbd;
struct AvrdudeOutcome;

// The dongle's own firmware update: the HEX file check, the switch into the
// bootloader, the avrdude run with its output pane and progress, and the
// advice on how it ended.
class DongleUpdatePanel : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QLineEdit *dongleHexFile;
        QPushButton *openDongleHexFile;
        QPushButton *startDongleBootloader;
        QPushButton *enterBootloader;
        QPlainTextEdit *dongleUpdateOutput;
        QProgressBar *dongleUpdateProgress;
    };

    // window is the parent of the boxes the prompt shows; host runs the
    // exchanges and settles unstored edits before the update.
    DongleUpdatePanel(const Widgets &widgets, Usbd *usbd, Prompt *prompt, Clock *clock,
        PanelHost *host, QWidget *window);
    ~DongleUpdatePanel() override;

    // avrdude is looked for in the folder 'avrdude' of this directory first.
    void setWorkingDirectory(const QString &directory) { workingDirectory = directory; }
    // From the confirmation until avrdude's end has been reported.
    bool isRunning() const { return dongleUpdate.running; }
    // "Update Dongle", or Cancel while an update runs.
    void startOrCancel();

signals:
    void statusMessage(const QString &message);

private:
    void chooseHexFile();
    void enterBootloader();
    // Checks the chosen file against the open dongle: Update Dongle stays
    // disabled, with the fault named, until the file can be written.
    // newFile clears what the last update showed.
    void checkChosenFile(bool newFile);
    // The dongle was found or lost: the file is checked against it anew and
    // a dongle found after a written update tells its new version.
    void dongleChanged();
    // A dongle found in its bootloader gets what to do, once each time it is
    // found there and never while an update has it there on purpose.
    void adviseOnBootloader();
    bool dongleHexFileAccepted(const DongleFileCheck &check);
    void runDongleProgrammer();
    void cancelDongleUpdate();
    void finishDongleUpdate(const AvrdudeOutcome &outcome);
    void showDongleUpdateRunning(bool running);
    void showStartButton(bool cancel);

    Widgets ui;
    Usbd *usbd;
    Prompt *prompt;
    Clock *clock;
    PanelHost *host;
    QWidget *window;
    QString workingDirectory;
    // Runs avrdude for the dongle update; owned by the panel.
    AvrdudeRunner *dongleProgrammer = nullptr;
    // Keeps the link's supervision off the dongle while avrdude has it.
    std::unique_ptr<LinkHold> dongleLinkHold;
    // Keeps Update Dongle disabled while the chosen file cannot be written.
    EnableVeto *startVeto = nullptr;
    // avrdude's output, newest line always in view.
    MessagePane *outputPane = nullptr;
    // The fault of the chosen file last shown in the output pane.
    QString shownFault;
    // avrdude wrote the dongle; its version is told once the link has it again.
    bool awaitingUpdatedVersion = false;
    // An update ran and did not write the dongle.
    bool updateFailed = false;
    bool bootloaderAdvised = false;
    struct DongleUpdate
    {
        bool running = false;
        bool cancelled = false;
        int dongleType = 0;
        AvrdudeCommand command;
        QString commandLine;
    };
    DongleUpdate dongleUpdate;
};

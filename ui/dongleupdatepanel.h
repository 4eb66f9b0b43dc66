#pragma once

#include "firmware/avrdudecommand.h"

#include <QObject>
#include <QString>
#include <memory>

class AvrdudeRunner;
class Clock;
class LinkHold;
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
    bool dongleHexFileAccepted(const QString &path, int dongleType);
    void runDongleProgrammer();
    void cancelDongleUpdate();
    void finishDongleUpdate(const AvrdudeOutcome &outcome);
    void showDongleUpdateRunning(bool running);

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

/*
 * The main window builds its panels from the generated form and wires them together: each panel
 * gets its own bundle of widgets, the shared Usbd, the prompt and the clock, and its status
 * messages go to one status box. The panels struct is shared: each panel is stored in it as it is
 * created and passed to later ones, so creation order matters. The masks come first because their
 * mask objects feed the log, connection, settings and debug panels, and the unit update panel
 * comes before the package summary, whose lambda asks it whether an upload runs. After
 * construction, connectUploadThread links the upload worker, and the destructor detaches the pass
 * runner and stops that worker. Most public methods forward to a single panel.
 */
#include "ui/configurator.h"

#include "app/programversion.h"
#include "device/deployitem.h"
#include "device/inventoryrecorder.h"
#include "firmware/uploadreport.h"
#include "ui/debugpanel.h"
#include "ui/devicelogpanel.h"
#include "ui/dongleupdatepanel.h"
#include "ui/inventorytab.h"
#include "ui/labelvalidator.h"
#include "ui/maskpanel.h"
#include "ui/packagesummaryview.h"
#include "ui/profilepanel.h"
#include "ui/prompt.h"
#include "ui/settingspanel.h"
#include "ui/statusbox.h"
#include "ui_configurator.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>

// The images are compiled into the ravix_ui library; a static library needs
// its resources registered by hand. Kept outside any namespace because
// Q_INIT_RESOURCE declares the registration function where it is used.
static void registerImages()
{
    // A function-local static is initialised once, in a thread-safe way, so the resources are
    // registered once however many windows are built.
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

// The brace list fills the bundle's members by position, so a widget added to the bundle must be
// added at the same place here.
MaskPanel::Widgets maskWidgets(Ui::configuratorClass &ui)
{
    return { ui.tableFreq24, ui.tableWifi24, ui.tableAdaptive24, ui.tableFreq58, ui.tableWifi58,
        ui.tableAdaptive58, ui.outputPower24, ui.clear24, ui.maskEven24, ui.maskOdd24, ui.applyEU24,
        ui.applyFCC24, ui.mask24ch1, ui.mask24ch6, ui.mask24ch11, ui.clear58, ui.maskEven58,
        ui.maskOdd58, ui.applyEU58, ui.applyFCC58 };
}

// A widget may appear in several bundles, such as outputPower24 here and in the mask bundle; each
// panel then works on the same object.
ConnectionPanel::Widgets connectionWidgets(Ui::configuratorClass &ui)
{
    return { ui.connect, ui.statusDongle, ui.statusRavix, ui.svnRevision, ui.dongleVersion,
        ui.dongleHWVersion, ui.dongleBootloaderVersion, ui.trxSerial, ui.trxMCU, ui.trxCode,
        ui.trxBootloader, ui.trxModel, ui.trxVersion, ui.trxHWVersion, ui.uptime, ui.addonVersion,
        ui.deviceLabel, ui.radioID, ui.hopTable, ui.direction, ui.radioMode, ui.adaptiveHopping,
        ui.enableRDM, ui.enable58, ui.outputPower24, ui.outputPower58, ui.clear24, ui.maskEven24,
        ui.maskOdd24, ui.applyEU24, ui.applyFCC24, ui.mask24ch1, ui.mask24ch6, ui.mask24ch11,
        ui.clear58, ui.maskEven58, ui.maskOdd58, ui.applyEU58, ui.applyFCC58, ui.storeAndDisconnect,
        ui.saveDebugData, ui.deployDefaultFlexButton, ui.deployDefaultPin10, ui.updaterStart,
        ui.startDongleBootloader, ui.openDongleHexFile, ui.updaterStatus,
        ui.updaterAutorebootLabel };
}

DeviceLogPanel::Widgets deviceLogWidgets(Ui::configuratorClass &ui)
{
    return { ui.svnRevision, ui.trxModel, ui.trxSerial, ui.trxVersion, ui.trxMCU, ui.trxCode,
        ui.trxHWVersion, ui.trxBootloader, ui.dongleVersion, ui.dongleHWVersion,
        ui.dongleBootloaderVersion, ui.addonVersion, ui.deviceLabel, ui.radioID, ui.direction,
        ui.radioMode, ui.adaptiveHopping, ui.enableRDM, ui.outputPower24, ui.outputPower58,
        ui.hopTable, ui.saveDebugData, ui.openSystemLogFilePath, ui.logFilePath };
}
// The trailing inner brace list fills the bundle's last member as a group of its own, separate
// from the named controls before it.
SettingsPanel::Widgets settingsWidgets(Ui::configuratorClass &ui)
{
    return { ui.direction, ui.radioMode, ui.adaptiveHopping, ui.enableRDM, ui.enable58,
        ui.deviceLabel, ui.outputPower24, ui.outputPower58, ui.clear24, ui.applyEU24, ui.clear58,
        ui.applyEU58, ui.deployDefaultFlexButton, ui.deployDefaultPin10, ui.storeAndDisconnect,
        ui.trxSerial, ui.logDevices,
        { ui.outputPower24, ui.clear24, ui.maskEven24, ui.maskOdd24, ui.applyEU24, ui.applyFCC24,
            ui.mask24ch1, ui.mask24ch6, ui.mask24ch11, ui.tableFreq24, ui.tableWifi24,
            ui.outputPower58, ui.clear58, ui.maskEven58, ui.maskOdd58, ui.applyEU58, ui.applyFCC58,
            ui.tableFreq58, ui.tableWifi58, ui.direction, ui.radioMode, ui.adaptiveHopping,
            ui.enableRDM, ui.enable58, ui.deviceLabel, ui.deployDefaultFlexButton,
            ui.deployDefaultPin10, ui.storeAndDisconnect, ui.applyProfile } };
}
void showProgramVersion(Ui::configuratorClass &ui)
{
    // The form's title reads "Ravix Configurator x.y".
    QString title = ui.title->text();
    const QString placeholder = QStringLiteral("x.y");
    // indexOf gives -1 when the placeholder is absent, and the title is then set back unchanged.
    const int at = title.indexOf(placeholder);
    if (at >= 0)
        title.replace(at, placeholder.size(),
            QStringLiteral("%1.%2").arg(ProgramVersion::major).arg(ProgramVersion::minor));
    ui.title->setText(title);

    // With major 2, minor 7 and revision 15, the title becomes "Ravix Configurator 2.7" and this
    // field becomes "2.7.15".
    ui.swVersion->setText(QStringLiteral("%1.%2.%3")
                              .arg(ProgramVersion::major)
                              .arg(ProgramVersion::minor)
                              .arg(ProgramVersion::revision));
    ui.svnRevision->setText(Configurator::tr("Revision %1").arg(ProgramVersion::revision));
}

void fitHelpTexts(QWidget *window)
{
    // A help text scrolls up and down but never sideways: its box is at least
    // as wide as the text's longest word and the scroll bar, at any font size.
    const QList<QScrollArea *> areas = window->findChildren<QScrollArea *>();
    for (QScrollArea *area : areas) {
        // An area without a content widget has no size hint to measure and is skipped.
        if (!area->widget())
            continue;
        // With a content minimum width of 300, a scroll bar of 17 and a frame of 1, the minimum
        // width becomes 300 + 17 + 2 = 319.
        area->setMinimumWidth(area->widget()->minimumSizeHint().width()
            + area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth());
    }
}
} // namespace

// With a null prompt the window creates and owns a DialogPrompt, and with a null clock it uses the
// real clock. The prompt initialiser reads ownedPrompt, so ownedPrompt must be declared before
// prompt in the class.
Configurator::Configurator(QWidget *parent, Usbd *usbd, int debugMode, Prompt *prompt, Clock *clock)
    : QMainWindow(parent),
      usbd(usbd),
      ui(new Ui::configuratorClass),
      ownedPrompt(prompt ? nullptr : new DialogPrompt),
      prompt(prompt ? prompt : ownedPrompt.get()),
      clock(clock ? clock : &Clock::real()),
      overlay(new QWidget)
{
    qDebug() << "Configurator: Configurator: ProcessId:" << QCoreApplication::applicationPid();

    registerImages();
    // Builds every widget, connects "Quit" to close(), makes "Firmware Update"
    // current and binds the on_<object>_<signal> slots by name.
    ui->setupUi(this);
    // The same quitIfPending runs when a write ends and when a connection sequence ends.
    panels.writeEnded = [this] { quitIfPending(); };
    // Runs after setupUi because every panel takes widgets that setupUi creates.
    createPanels(debugMode);
}

void Configurator::createPanels(int debugMode)
{
    // Created first, because each later panel's statusMessage signal is connected to it.
    StatusBox *statusBox = panels.statusBox = new StatusBox(ui->statusBox, usbd, clock, this);
    MaskPanel *masks = panels.masks = new MaskPanel(maskWidgets(*ui), usbd, this);
    deviceLog
        = new DeviceLogPanel(deviceLogWidgets(*ui), masks->mask24(), masks->mask58(), prompt, this);
    connect(deviceLog, &DeviceLogPanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    // The panels struct is filled only after each constructor returns, so a constructor that reads
    // it sees the earlier panels, not itself or later ones.
    ConnectionPanel *connection = panels.connection = new ConnectionPanel(connectionWidgets(*ui),
        { masks->mask24(), masks->mask58(), masks->adaptiveMask24(), masks->adaptiveMask58() },
        usbd, prompt, clock, &panels, this);
    connect(connection, &ConnectionPanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    connect(connection, &ConnectionPanel::sequenceEnded, this, &Configurator::quitIfPending);
    SettingsPanel *settings = panels.settings = new SettingsPanel(settingsWidgets(*ui),
        masks->mask24(), masks->mask58(), usbd, prompt, clock, connection, this);
    connect(settings, &SettingsPanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    // An edited mask is added to the settings' deploy list, which is what hasUnstoredEdits reports
    // through the settings panel.
    connect(masks, &MaskPanel::maskEdited, settings, &SettingsPanel::deployListAppend);
    connect(
        settings, &SettingsPanel::readBackForDeviceLog, deviceLog, &DeviceLogPanel::logReadBack);
    fitHelpTexts(this);
    ui->updaterProgressBar->setValue(0);
    ui->deviceLabel->setValidator(new LabelValidator(ui->deviceLabel));
    // eventFilter returns false, so every event still reaches its target.
    installEventFilter(this);
    // A dongle that answers late or not at all then holds up the link
    // thread, never this window's event loop.
    usbd->setPassRunner(
        [connection](const std::function<void()> &pass) { connection->runLinkPass(pass); });
    // The clock is passed by reference here, unlike to the other panels, so it must outlive this
    // panel.
    UnitUpdatePanel *unitUpdate = panels.unitUpdate = new UnitUpdatePanel(
        { ui->updaterFile, ui->updaterOpen, ui->updaterStart, ui->updaterStatus,
            ui->updaterProgressBar, ui->startDongleBootloader, ui->openDongleHexFile,
            ui->storeAndDisconnect },
        usbd, prompt, *clock, &panels, &panels, this);
    connect(unitUpdate, &UnitUpdatePanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    dongleUpdate = new DongleUpdatePanel(
        { ui->dongleHexFile, ui->openDongleHexFile, ui->startDongleBootloader, ui->enterBootloader,
            ui->dongleUpdateOutput, ui->dongleUpdateProgress },
        usbd, prompt, clock, &panels, this);
    connect(
        dongleUpdate, &DongleUpdatePanel::statusMessage, statusBox, &StatusBox::addStatusMessage);

    showProgramVersion(*ui);
    connection->initGUI();
    // Cleared after initGUI so the update tab starts with an empty status line.
    ui->updaterStatus->setText(QString());

    debugPanel
        = new DebugPanel({ ui->tabWidget, ui->tableOut, ui->packetSize, ui->waitForBuffers,
                             ui->sendTableReply, ui->setDefaultSlots, ui->swapOutBuffers,
                             ui->readDMX, ui->sendTable, ui->btnClear_3, ui->batchSaveCurrent },
            usbd, clock, &panels, masks->mask24(), masks->mask58(), this);
    qDebug() << "Tabs" << ui->tabWidget->count();
    // Only a debugMode of zero removes the debug tabs; any other value keeps them.
    if (debugMode == 0)
        debugPanel->removeTabs();

    ui->updaterAutorebootLabel->setText(QString());
    // The lambda asks the settings panel for the unit it shows each time it runs, so a profile
    // works on the current unit.
    profiles = new ProfilePanel(
        { ui->saveProfile, ui->applyProfile, ui->storeAndDisconnect, ui->trxSerial }, usbd, prompt,
        [settings] { return settings->shownUnit(); }, this);
    connect(profiles, &ProfilePanel::profileApplied, settings, &SettingsPanel::applyProfileValues);
    connect(profiles, &ProfilePanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    // Both lambdas are queried when they run, giving the serial of the loaded unit and whether an
    // upload is running at that moment.
    packageSummary = new PackageSummaryView(
        { ui->updaterFile, ui->updaterOpen, ui->updaterStart, ui->updaterPackageSummary,
            ui->storeAndDisconnect },
        [connection] { return connection->loadedUnitSerial(); },
        [unitUpdate] { return unitUpdate->isRunning(); }, this);
    inventoryTab = new InventoryTab(prompt, ui->tabWidget, ui->tabAbout, this);
    connect(inventoryTab, &InventoryTab::statusMessage, statusBox, &StatusBox::addStatusMessage);
    // One handler serves both sources; the connections use inventoryTab as their context, so they
    // end when the tab is destroyed.
    const auto record = [this](const InventoryEvent &event) { inventoryTab->record(event); };
    connect(connection, &ConnectionPanel::inventoryEvent, inventoryTab, record);
    connect(settings, &SettingsPanel::inventoryEvent, inventoryTab, record);
    connect(connection, &ConnectionPanel::connectedSerialChanged, inventoryTab,
        &InventoryTab::setConnectedSerial);
    // The summary is told of the end first, then the inventory record is built from the same
    // result and unit serial.
    connect(unitUpdate, &UnitUpdatePanel::uploadEnded, this, [this, unitUpdate](int result) {
        packageSummary->uploadEnded(unitUpdate->unitSerial(), unitUpdate->handshakeMcuId());
        const InventoryFirmwareUpdate update = unitUpdate->inventoryRecord(result);
        // The package's digest is read on the recorder's thread.
        inventoryTab->record(InventoryEvents::firmwareUpdate(unitUpdate->unitSerial(), update,
                                 QLatin1String(InventoryEvents::FromWindow)),
            update.packageFile);
    });
    connect(connection, &ConnectionPanel::linkIdle, unitUpdate, &UnitUpdatePanel::linkIdle);
    // The guidance asks the dongle update panel each time whether it is running.
    statusBox->startGuidance([this] { return dongleUpdate->isRunning(); });
    // Blanking the controls above fired their change slots; none of that is an edit.
    settings->deployListClear();
}

// The pass runner is cleared before the upload thread is stopped, so no link pass runs through a
// panel while the window is being torn down.
Configurator::~Configurator()
{
    usbd->setPassRunner({});
    panels.unitUpdate->stopUploadThread();
}

void Configurator::setLogDirectory(const QString &directory)
{
    deviceLog->setLogDirectory(directory);
}

void Configurator::setLogToFile(int enabled)
{
    logToFile = enabled;
}

void Configurator::setWorkingDirectory(const QString &directory)
{
    dongleUpdate->setWorkingDirectory(directory);
    profiles->setWorkingDirectory(directory);
}

void Configurator::startInventory(bool allowed)
{
    inventoryTab->start(allowed);
}

// Start reaches the worker only after this has been called once the window is built.
void Configurator::connectUploadThread()
{
    // Unique, so a second call never connects twice.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    // startSync crosses to the worker's thread; with AutoConnection it is queued when the worker
    // lives on another thread.
    connect(this, &Configurator::startSync, &panels.unitUpdate->worker(), &SerialThread::startSync,
        type);
    panels.unitUpdate->connectUploadThread();
}

bool Configurator::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    Q_UNUSED(event)
    return false;
}

// Reports the settings panel's deploy list, which createPanels clears after the form is blanked.
bool Configurator::hasUnstoredEdits() const
{
    return panels.settings->hasUnstoredEdits();
}

bool Configurator::isDongleUpdateRunning() const
{
    return dongleUpdate->isRunning();
}

void Configurator::addStatusMessage(QString message)
{
    panels.statusBox->addStatusMessage(message);
}

void Configurator::showAccessDenied(QString device, int dongleType, int error)
{
    panels.statusBox->showAccessDenied(device, dongleType, error);
}

void Configurator::SetOverlayIcon(QIcon icon, QString description)
{
    Q_UNUSED(icon)
    Q_UNUSED(description)
}

void Configurator::updateProgressBarState(int state)
{
    Q_UNUSED(state)
}

void Configurator::updateProgressBarValue(int value)
{
    Q_UNUSED(value)
}

void Configurator::updateOverlayIcon(int index)
{
    Q_UNUSED(index)
}

void Configurator::handleFocus(QEvent event)
{
    Q_UNUSED(event)
    qDebug() << int(QEvent::FocusIn) << int(QEvent::FocusOut);
}

#include "ui/configurator.h"

#include "app/programversion.h"
#include "device/trxtables.h"
#include "ui/controllock.h"
#include "ui/debugpanel.h"
#include "ui/devicelogpanel.h"
#include "ui/dongleupdatepanel.h"
#include "ui/inventorytab.h"
#include "ui/labelvalidator.h"
#include "ui/linkthread.h"
#include "ui/maskpanel.h"
#include "ui/packagesummaryview.h"
#include "ui/profilepanel.h"
#include "ui/prompt.h"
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
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

MaskPanel::Widgets maskWidgets(Ui::configuratorClass &ui)
{
    return { ui.tableFreq24, ui.tableWifi24, ui.tableAdaptive24, ui.tableFreq58, ui.tableWifi58,
        ui.tableAdaptive58, ui.outputPower24, ui.clear24, ui.maskEven24, ui.maskOdd24, ui.applyEU24,
        ui.applyFCC24, ui.mask24ch1, ui.mask24ch6, ui.mask24ch11, ui.clear58, ui.maskEven58,
        ui.maskOdd58, ui.applyEU58, ui.applyFCC58 };
}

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
} // namespace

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
    statusBox = new StatusBox(ui->statusBox, usbd, this->clock, this);
    masks = new MaskPanel(maskWidgets(*ui), usbd, this);
    connect(masks, &MaskPanel::maskEdited, this, &Configurator::deployListAppend);
    deviceLog = new DeviceLogPanel(
        deviceLogWidgets(*ui), masks->mask24(), masks->mask58(), this->prompt, this);
    connect(deviceLog, &DeviceLogPanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    connection = new ConnectionPanel(connectionWidgets(*ui),
        { masks->mask24(), masks->mask58(), masks->adaptiveMask24(), masks->adaptiveMask58() },
        usbd, this->prompt, this->clock, this, this);
    connect(connection, &ConnectionPanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    connect(connection, &ConnectionPanel::sequenceEnded, this, &Configurator::quitIfPending);
    fitHelpTexts();
    ui->updaterProgressBar->setValue(0);
    ui->deviceLabel->setValidator(new LabelValidator(ui->deviceLabel));
    installEventFilter(this);
    // A dongle that answers late or not at all then holds up the link
    // thread, never this window's event loop.
    usbd->setPassRunner(
        [this](const std::function<void()> &pass) { connection->runLinkPass(pass); });
    unitUpdate = new UnitUpdatePanel(
        { ui->updaterFile, ui->updaterOpen, ui->updaterStart, ui->updaterStatus,
            ui->updaterProgressBar, ui->startDongleBootloader, ui->openDongleHexFile },
        usbd, this->prompt, *this->clock, this, this, this);
    connect(unitUpdate, &UnitUpdatePanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    connect(unitUpdate, &UnitUpdatePanel::uploadEnded, this, [this](int result) {
        packageSummary->uploadEnded(unitUpdate->unitSerial(), unitUpdate->handshakeMcuId());
        recordUploadInInventory(result);
    });
    dongleUpdate = new DongleUpdatePanel(
        { ui->dongleHexFile, ui->openDongleHexFile, ui->startDongleBootloader, ui->enterBootloader,
            ui->dongleUpdateOutput, ui->dongleUpdateProgress },
        usbd, this->prompt, this->clock, this, this);
    connect(
        dongleUpdate, &DongleUpdatePanel::statusMessage, statusBox, &StatusBox::addStatusMessage);

    showProgramVersion();
    initGUI();
    ui->updaterStatus->setText(QString());

    debugPanel
        = new DebugPanel({ ui->tabWidget, ui->tableOut, ui->packetSize, ui->waitForBuffers,
                             ui->sendTableReply, ui->setDefaultSlots, ui->swapOutBuffers,
                             ui->readDMX, ui->sendTable, ui->btnClear_3, ui->batchSaveCurrent },
            usbd, this->clock, this, masks->mask24(), masks->mask58(), this);
    qDebug() << "Tabs" << ui->tabWidget->count();
    if (debugMode == 0)
        debugPanel->removeTabs();

    ui->updaterAutorebootLabel->setText(QString());
    profiles = new ProfilePanel(
        { ui->saveProfile, ui->applyProfile, ui->storeAndDisconnect, ui->trxSerial }, usbd,
        this->prompt, [this] { return shownUnit(); }, this);
    connect(profiles, &ProfilePanel::profileApplied, this, &Configurator::applyProfileValues);
    connect(profiles, &ProfilePanel::statusMessage, statusBox, &StatusBox::addStatusMessage);
    packageSummary = new PackageSummaryView(
        { ui->updaterFile, ui->updaterOpen, ui->updaterStart, ui->updaterPackageSummary,
            ui->storeAndDisconnect },
        [this] { return loadedUnitSerial(); }, [this] { return unitUpdate->isRunning(); }, this);
    inventoryTab = new InventoryTab(this->prompt, ui->tabWidget, ui->tabAbout, this);
    connect(connection, &ConnectionPanel::inventoryEvent, inventoryTab,
        [this](const InventoryEvent &event) { inventoryTab->record(event); });
    connect(connection, &ConnectionPanel::connectedSerialChanged, inventoryTab,
        &InventoryTab::setConnectedSerial);
    connect(connection, &ConnectionPanel::linkIdle, unitUpdate, &UnitUpdatePanel::linkIdle);
    connect(inventoryTab, &InventoryTab::statusMessage, statusBox, &StatusBox::addStatusMessage);
    statusBox->startGuidance([this] { return dongleUpdate->isRunning(); });
    // Blanking the controls above fired their change slots; none of that is an edit.
    deployListClear();
}

Configurator::~Configurator()
{
    usbd->setPassRunner({});
    unitUpdate->stopUploadThread();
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

bool Configurator::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    Q_UNUSED(event)
    return false;
}

void Configurator::addStatusMessage(QString message)
{
    statusBox->addStatusMessage(message);
}

void Configurator::showAccessDenied(QString device, int dongleType, int error)
{
    statusBox->showAccessDenied(device, dongleType, error);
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

void Configurator::showProgramVersion()
{
    // The form's title reads "Ravix Configurator x.y".
    QString title = ui->title->text();
    const QString placeholder = QStringLiteral("x.y");
    const int at = title.indexOf(placeholder);
    if (at >= 0)
        title.replace(at, placeholder.size(),
            QStringLiteral("%1.%2").arg(ProgramVersion::major).arg(ProgramVersion::minor));
    ui->title->setText(title);

    ui->swVersion->setText(QStringLiteral("%1.%2.%3")
                               .arg(ProgramVersion::major)
                               .arg(ProgramVersion::minor)
                               .arg(ProgramVersion::revision));
    ui->svnRevision->setText(tr("Revision %1").arg(ProgramVersion::revision));
}

void Configurator::fitHelpTexts()
{
    // A help text scrolls up and down but never sideways: its box is at least
    // as wide as the text's longest word and the scroll bar, at any font size.
    const QList<QScrollArea *> areas = findChildren<QScrollArea *>();
    for (QScrollArea *area : areas) {
        if (!area->widget())
            continue;
        area->setMinimumWidth(area->widget()->minimumSizeHint().width()
            + area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth());
    }
}

void Configurator::batchModeSave(int index, int value)
{
    debugPanel->batchModeSave(index, value);
}

int Configurator::batchModeLoad(int index)
{
    return debugPanel->batchModeLoad(index);
}

bool Configurator::isDongleUpdateRunning() const
{
    return dongleUpdate->isRunning();
}

void Configurator::on_startDongleBootloader_clicked()
{
    dongleUpdate->startOrCancel();
}

void Configurator::connectUploadThread()
{
    // Unique, so a second call never connects twice.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(this, &Configurator::startSync, &unitUpdate->worker(), &SerialThread::startSync, type);
    unitUpdate->connectUploadThread();
}

void Configurator::on_updaterStart_clicked()
{
    unitUpdate->startOrCancel();
}

// ---- Connection and load ----

void Configurator::handleFocus(QEvent event)
{
    Q_UNUSED(event)
    qDebug() << int(QEvent::FocusIn) << int(QEvent::FocusOut);
}

QString Configurator::getModelFromSignature(QString signature)
{
    return ::getModelFromSignature(signature);
}

void Configurator::showDongleVersion()
{
    connection->showDongleVersion();
}

void Configurator::showProtocolVersion(int version)
{
    connection->showProtocolVersion(version);
}

void Configurator::loadRavix()
{
    connection->loadRavix();
}

void Configurator::unloadRavix()
{
    connection->unloadRavix();
}

void Configurator::updateLiveData()
{
    connection->updateLiveData();
}

void Configurator::on_connect_clicked()
{
    connection->connectClicked();
}

void Configurator::dongleStoppedAnswering()
{
    connection->dongleStoppedAnswering();
}

void Configurator::dongleAnswersAgain()
{
    connection->dongleAnswersAgain();
}

// ---- What the panels ask of the window ----

int Configurator::onLinkThread(const std::function<int()> &exchange)
{
    return connection->onLinkThread(exchange);
}

void Configurator::switchDmxOff()
{
    connection->switchDmxOff();
}

bool Configurator::linkBusy() const
{
    return connection->linkBusy();
}

bool Configurator::checkDongleAnswers()
{
    return connection->checkDongleAnswers();
}

void Configurator::reportDongleSilent()
{
    connection->reportDongleSilent();
}

void Configurator::initGUI()
{
    connection->initGUI();
}

void Configurator::disableConfigGUI()
{
    connection->disableConfigGUI();
}

bool Configurator::exchangeInHand() const
{
    return connection->exchangeInHand();
}

void Configurator::clearUnstoredEdits()
{
    deployListClear();
}

void Configurator::keepEditsLocked()
{
    if (storeLock)
        storeLock->keepLocked();
}

void Configurator::resetMasks()
{
    masks->reset();
}

void Configurator::watchForUnit(const std::function<bool()> &waiting)
{
    statusBox->watchForUnit(waiting);
}

bool Configurator::uploadNotesDongleSilent()
{
    return unitUpdate->noteDongleSilent();
}

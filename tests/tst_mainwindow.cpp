/*
 * Checks the main window as it starts with no dongle attached, built on a simulated USB host and
 * serial device with a virtual clock that does not advance. Most checks read either a window built
 * once with debug mode 1 and shared by every test, or one that makeWindow builds with its own
 * mode. child() looks in whichever window is current, and formChild() in the bare designer form.
 * init points window at the shared window and clears the prompt; cleanup destroys any window of
 * the test's own. Data-driven slots list the expected states, items and table shapes per widget
 * name.
 */
#include "app/startup.h"
#include "sim/simserialdevice.h"
#include "sim/simusbhost.h"
#include "sim/virtualclock.h"
#include "support/mnemonictext.h"
#include "support/recordingprompt.h"
#include "ui/configurator.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <memory>

namespace {

// Tab texts in index order.
QStringList tabTitles(const QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

// Removes the markup from a label's rich text so it can be compared with plain text.
QString plainText(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

// The text a widget shows, whatever its kind.
QString shownText(const QWidget *widget)
{
    if (auto label = qobject_cast<const QLabel *>(widget))
        return label->text();
    // Button texts and group titles are compared after withoutMnemonic.
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return withoutMnemonic(button->text());
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto box = qobject_cast<const QPlainTextEdit *>(widget))
        return box->toPlainText();
    if (auto group = qobject_cast<const QGroupBox *>(widget))
        return withoutMnemonic(group->title());
    // Other widgets yield an empty string, so a row that expects "" also matches them.
    return QString();
}

// -1 for widgets that have no read-only state.
int readOnlyState(const QWidget *widget)
{
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->isReadOnly();
    if (auto box = qobject_cast<const QPlainTextEdit *>(widget))
        return box->isReadOnly();
    if (auto box = qobject_cast<const QTextEdit *>(widget))
        return box->isReadOnly();
    return -1;
}

// -1 for widgets that cannot be checked.
int checkedState(const QWidget *widget)
{
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return button->isCheckable() ? int(button->isChecked()) : -1;
    return -1;
}

// Marks a startupStates row whose text is not compared.
const QString anyText = QStringLiteral("<any>");

} // namespace

// The main window as the program shows it before any dongle is seen.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startWithoutArguments();
    void startWithDebug();
    void titleAndVersions();
    void startupStates_data();
    void startupStates();
    void comboItems_data();
    void comboItems();
    void lengthLimits_data();
    void lengthLimits();
    void tableGeometry_data();
    void tableGeometry();
    void maskTablePalette();
    void debugPacketTable();
    void fonts();
    void images();
    void startupFoldersShown();
    void statusMessagesAppend();
    void quitClosesWindow();

private:
    Configurator *makeWindow(int debugMode);
    template<typename T> T *child(const char *name) const;
    template<typename T> T *formChild(const char *name) const;

    // A dongle link on simulated seams with nothing plugged in: the window as
    // it starts before any dongle is seen. Time stands still.
    VirtualClock clock;
    // Both seams and the Usbd share the one clock.
    SimUsbHost usbHost { &clock };
    SimSerialDevice serialDevice { &clock };
    // Created in initTestCase after the seams, and reset in cleanupTestCase only after the shared
    // window that holds a pointer to it.
    std::unique_ptr<Usbd> usbd;
    // Records what the window would show to the user; it is cleared before each test.
    RecordingPrompt prompt;
    // Tests that only look share one window started with "debug"; tests
    // that change something build their own.
    std::unique_ptr<Configurator> sharedWindow;
    std::unique_ptr<Configurator> ownWindow;
    // Points at sharedWindow or ownWindow; child() reads through it.
    Configurator *window = nullptr;
    // The bare form, as the designer file builds it before the window's
    // constructor and the connection control change anything.
    QMainWindow formHost;
    Ui::configuratorClass form;
};

void TestMainWindow::initTestCase()
{
    // The bare form is built once, before any window, for the tests that read the designer's
    // states.
    form.setupUi(&formHost);
    usbd = std::make_unique<Usbd>(&usbHost, &serialDevice, &clock);
    // Debug mode 1, so the shared window has the Batch Mode and Debug tabs.
    sharedWindow.reset(new Configurator(nullptr, usbd.get(), 1, &prompt, &clock));
}

void TestMainWindow::cleanupTestCase()
{
    // The window goes before usbd because it was handed usbd's pointer.
    sharedWindow.reset();
    usbd.reset();
}

void TestMainWindow::init()
{
    prompt.clear();
    window = sharedWindow.get();
}

void TestMainWindow::cleanup()
{
    window = nullptr;
    // A window of the test's own is destroyed after each test; the shared window lives on.
    ownWindow.reset();
}

Configurator *TestMainWindow::makeWindow(int debugMode)
{
    // Replaces any earlier window of the same test.
    ownWindow.reset(new Configurator(nullptr, usbd.get(), debugMode, &prompt, &clock));
    window = ownWindow.get();
    return window;
}

template<typename T> T *TestMainWindow::child(const char *name) const
{
    T *found = window->findChild<T *>(QLatin1String(name));
    // Returns null with a warning that names the widget.
    if (!found)
        qWarning() << "no widget" << name;
    return found;
}

template<typename T> T *TestMainWindow::formChild(const char *name) const
{
    T *found = formHost.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "no widget in the form" << name;
    return found;
}

void TestMainWindow::startWithoutArguments()
{
    QTemporaryDir documents;
    QVERIFY(documents.isValid());
    // Reads the current handler by installing none and at once putting it back, so that it can be
    // reinstalled after prepareStartup and makeWindow.
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(previous);
    // Starts with no arguments and a temporary documents folder.
    const StartupSettings settings = prepareStartup({}, documents.path());
    makeWindow(settings.keywords.debugMode);
    qInstallMessageHandler(previous);

    auto tabs = child<QTabWidget>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabTitles(tabs),
        QStringList({ "Start", "2.4GHz", "5.8GHz", "Device Settings", "Firmware Update",
            "Inventory", "About" }));
    // Without debug the window opens on Start.
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tabStart"));
    // The developer tabs' widgets stay alive for the slots that use them.
    QVERIFY(child<QWidget>("tabDebug"));
    QVERIFY(child<QWidget>("BatchMode"));

    // Startup makes the log folder, but no log file appears without the log keyword.
    QVERIFY(QFileInfo(settings.logDirectory).isDir());
    QVERIFY(!QFile::exists(settings.logDirectory + QStringLiteral("ravix-log.txt")));
}

// Reads the shared window, which was started with debug mode 1.
void TestMainWindow::startWithDebug()
{
    auto tabs = child<QTabWidget>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabTitles(tabs),
        QStringList({ "Start", "2.4GHz", "5.8GHz", "Device Settings", "Firmware Update",
            "Inventory", "About", "Batch Mode", "Debug" }));
    const QStringList pages { "tabStart", "tab24", "tab58", "tabGeneral", "tabUpdateTrx",
        "tabInventory", "tabAbout", "BatchMode", "tabDebug" };
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(tabs->widget(i)->objectName(), pages.at(i));
    // With debug the window opens on index 4, Firmware Update.
    QCOMPARE(tabs->currentIndex(), 4);
    QVERIFY(!tabs->usesScrollButtons());
    QVERIFY(!tabs->tabsClosable());
}

void TestMainWindow::titleAndVersions()
{
    makeWindow(0);
    QCOMPARE(window->objectName(), QStringLiteral("configuratorClass"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Ravix Configurator"));
    // The title is rich text and is compared as plain text.
    QCOMPARE(plainText(child<QLabel>("title")->text()), QStringLiteral("Ravix Configurator 4.0"));
    QCOMPARE(child<QLabel>("swVersion")->text(), QStringLiteral("4.0.770"));
    QCOMPARE(child<QLabel>("svnRevision")->text(), QStringLiteral("Revision 770"));
    // The constructor empties the form's placeholder texts.
    QCOMPARE(child<QLabel>("updaterStatus")->text(), QString());
    QCOMPARE(child<QLabel>("updaterAutorebootLabel")->text(), QString());
    // The prompt to choose a file is a placeholder, never a path.
    QCOMPARE(child<QLineEdit>("updaterFile")->text(), QString());
    QCOMPARE(child<QLineEdit>("updaterFile")->placeholderText(),
        QStringLiteral("Select a firmware file..."));
    QCOMPARE(child<QProgressBar>("updaterProgressBar")->value(), 0);
    // Opens at 984 x 710 and can be resized (tst_window_scaling checks the rest).
    QVERIFY(window->maximumWidth() > 984 && window->maximumHeight() > 710);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The size is checked only once the window is shown and exposed.
    QCOMPARE(window->size(), QSize(984, 710));
    QVERIFY(child<QAction>("actionExit"));
    QCOMPARE(child<QAction>("actionExit")->text(), QStringLiteral("Exit"));
}

void TestMainWindow::startupStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("readOnly"); // -1: not applicable
    QTest::addColumn<int>("checked"); // -1: not checkable
    QTest::addColumn<QString>("text"); // anyText: not compared

    // Each row is named after its widget.
    auto row = [](const char *name, bool enabled, int readOnly, int checked, const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << enabled << readOnly << checked << text;
    };
    // Locked until a dongle and a unit are seen.
    row("connect", false, -1, -1, "Connect");
    row("storeAndDisconnect", false, -1, -1, "Store and Disconnect");
    row("groupAdvRadioID", true, -1, -1, "RDM/Radio ID");
    row("hopTable", false, 1, -1, "");
    row("deviceLabel", false, 0, -1, "");
    row("deployDefaultFlexButton", false, -1, -1, "Flex Button Mode");
    row("deployDefaultPin10", false, -1, -1, "OEM mode");
    row("saveDebugData", false, -1, -1, "Save Debug Data");
    row("updaterStart", false, -1, -1, "Start");
    row("updaterAutorebootLabel", false, -1, -1, "Automatic reboot");
    row("startDongleBootloader", false, -1, -1, "Update Dongle");
    // Read-only boxes.
    row("statusBox", true, 1, -1, "");
    row("logFilePath", true, 1, -1, "");
    row("lineEdit", true, 1, -1, "");
    row("lineEdit_2", true, 1, -1, "");
    // Check boxes.
    row("logDevices", true, -1, 1, "Log when storing data");
    row("batchUpdateFrimware", true, -1, 0, "Update Firmware");
    row("batch24", true, -1, 0, "Write 2.4GHz");
    row("batch58", true, -1, 0, "Write 5.8GHz");
    row("batchSettings", true, -1, 0, "Write Settings");
    row("batchDeviceLabel", true, -1, 0, "Write Device Label");
    row("batchConnect", true, -1, 0, "Connect to Ravix");
    // Enabled widgets with their start-up texts.
    // The radio id is shown, selectable and copyable, never edited.
    row("radioID", true, 1, -1, "");
    row("radioID_2", true, 1, -1, "6E21");
    row("openSystemLogFilePath", true, -1, -1, "Open Folder...");
    row("pushButton", true, -1, -1, "Quit");
    row("statusDongle", true, -1, -1, "Dongle: Disconnected");
    row("statusRavix", true, -1, -1, "Ravix: Disconnected");
    row("messages", true, -1, -1, "");
    row("updaterFile", true, 0, -1, "");
    row("updaterOpen", true, -1, -1, "Open...");
    row("updaterStatus", true, -1, -1, "Status here");
    row("svnRevision", true, -1, -1, "Revision");
    row("swVersion", true, -1, -1, "Version");
    row("dongleHexFile", true, 0, -1, "");
    row("openDongleHexFile", true, -1, -1, "Open...");
    // The content of textEdit is not compared.
    row("textEdit", true, 1, -1, anyText);
    for (const char *name : { "trxModel", "trxVersion", "trxHWVersion", "trxSerial", "trxMCU",
             "trxCode", "trxBootloader", "uptime", "dongleVersion", "dongleHWVersion",
             "dongleBootloaderVersion", "addonVersion" })
        row(name, true, -1, -1, "-");
    row("maskOdd24", true, -1, -1, "Mask All Odd");
    row("maskEven24", true, -1, -1, "Mask All Even");
    row("applyEU24", true, -1, -1, "EU Settings");
    row("applyFCC24", true, -1, -1, "FCC Settings");
    row("mask24ch1", true, -1, -1, "1");
    row("mask24ch6", true, -1, -1, "6");
    row("mask24ch11", true, -1, -1, "11");
    row("clear24", true, -1, -1, "Clear All");
    row("maskOdd58", true, -1, -1, "Mask All Odd");
    row("maskEven58", true, -1, -1, "Mask All Even");
    row("clear58", true, -1, -1, "Clear All");
    row("applyFCC58", true, -1, -1, "FCC Settings");
    row("applyEU58", true, -1, -1, "EU Settings");
    row("batchSaveCurrent", true, -1, -1, "Save Settings");
    row("label_2", true, -1, -1, "Current Model");
    row("label_16", true, -1, -1, "Current Firmware");
    row("batchStart", true, -1, -1, "Start");
    row("swapOutBuffers", true, -1, -1, "Swap Out Buffers");
    row("setDefaultSlots", true, -1, -1, "Default Output");
    row("getDongleBuffers", true, -1, -1, "Get Dongle Buffers");
    row("btnClear", true, -1, -1, "Clear Debug");
    row("readDMX", true, -1, -1, "Swap In Buffers");
    row("enterBootloader", true, -1, -1, "Enter Dongle Bootloader ");
    row("sendTable", true, -1, -1, "Send");
    row("packetSize", true, 0, -1, "6");
    row("label_28", true, -1, -1, "Packet size");
    row("waitForBuffers", true, 0, -1, "1000");
    row("label_27", true, -1, -1, "Wait for buffers(ms)");
    row("sendTableReply", true, 0, -1, "");
    row("btnClear_3", true, -1, -1, "Clear Output");
}

void TestMainWindow::startupStates()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(int, readOnly);
    QFETCH(int, checked);
    QFETCH(QString, text);

    // Looks in the bare form, not the window: these are the designer's states.
    auto widget = formHost.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // The widget's own state: radioID sits in a locked group but is not locked itself.
    QCOMPARE(!widget->testAttribute(Qt::WA_ForceDisabled), enabled);
    QCOMPARE(readOnlyState(widget), readOnly);
    QCOMPARE(checkedState(widget), checked);
    if (text != anyText)
        QCOMPARE(shownText(widget), text);
}

void TestMainWindow::comboItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");

    const QStringList offOn { "Off", "On" };
    QTest::newRow("direction") << "direction" << QStringList { "Transmitter", "Receiver" };
    // radioMode and the two output power combos are expected to hold no items in the form.
    QTest::newRow("radioMode") << "radioMode" << QStringList();
    QTest::newRow("adaptiveHopping") << "adaptiveHopping" << offOn;
    QTest::newRow("enableRDM") << "enableRDM" << offOn;
    QTest::newRow("enable58") << "enable58" << offOn;
    QTest::newRow("outputPower24") << "outputPower24" << QStringList();
    QTest::newRow("outputPower58") << "outputPower58" << QStringList();
}

void TestMainWindow::comboItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);

    auto combo = formHost.findChild<QComboBox *>(name);
    QVERIFY2(combo, qPrintable(name));
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown.append(combo->itemText(i));
    QCOMPARE(shown, items);
    // Every combo here is enabled in the form.
    QVERIFY(combo->isEnabled());
}

void TestMainWindow::lengthLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    QTest::newRow("radioID") << "radioID" << 8;
    QTest::newRow("deviceLabel") << "deviceLabel" << 32;
}

void TestMainWindow::lengthLimits()
{
    QFETCH(QString, name);
    QFETCH(int, limit);

    // The test needs a window of its own because it enables the edit and types into it.
    makeWindow(0);
    auto edit = window->findChild<QLineEdit *>(name);
    QVERIFY(edit);
    // The device label starts locked; the device load unlocks it. The radio
    // id is read-only: only the load writes it.
    edit->setEnabled(true);
    QCOMPARE(edit->maxLength(), limit);

    const QString typed = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // keyClicks types 36 characters. A read-only edit takes none, and an editable one stops at its
    // limit: 8 gives "01234567", and 32 stops just before "WXYZ".
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), edit->isReadOnly() ? QString() : typed.left(limit));
    // setText also cuts the text to maxLength, read-only or not.
    edit->setText(typed);
    QCOMPARE(edit->text(), typed.left(limit));
}

void TestMainWindow::tableGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selectionMode");
    QTest::addColumn<int>("gridStyle");

    using View = QAbstractItemView;
    QTest::newRow("tableWifi24") << "tableWifi24" << 13 << int(View::SingleSelection)
                                 << int(Qt::DotLine);
    QTest::newRow("tableWifi58") << "tableWifi58" << 4 << int(View::SingleSelection)
                                 << int(Qt::DotLine);
    QTest::newRow("tableFreq24") << "tableFreq24" << 1 << int(View::MultiSelection)
                                 << int(Qt::SolidLine);
    QTest::newRow("tableFreq58") << "tableFreq58" << 1 << int(View::MultiSelection)
                                 << int(Qt::SolidLine);
    QTest::newRow("tableAdaptive24")
        << "tableAdaptive24" << 1 << int(View::NoSelection) << int(Qt::SolidLine);
    QTest::newRow("tableAdaptive58")
        << "tableAdaptive58" << 1 << int(View::NoSelection) << int(Qt::SolidLine);
}

void TestMainWindow::tableGeometry()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(int, selectionMode);
    QFETCH(int, gridStyle);

    auto table = formHost.findChild<QTableWidget *>(name);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), rows);
    // 84 columns of 8 pixels, the last one included.
    QCOMPARE(table->columnCount(), 84);
    QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 8);
    QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 8);
    QCOMPARE(table->columnWidth(83), 8);
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 18);
    QCOMPARE(table->verticalHeader()->minimumSectionSize(), 14);
    // The last row is also 18 pixels high.
    QCOMPARE(table->rowHeight(rows - 1), 18);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(int(table->selectionMode()), selectionMode);
    QVERIFY(table->showGrid());
    QCOMPARE(int(table->gridStyle()), gridStyle);
}

void TestMainWindow::maskTablePalette()
{
    const QColor green(0, 170, 0), red(170, 0, 0);
    for (const char *name :
        { "tableFreq24", "tableFreq58", "tableAdaptive24", "tableAdaptive58" }) {
        const QPalette palette = formChild<QTableWidget>(name)->palette();
        for (auto group : { QPalette::Active, QPalette::Inactive }) {
            // Cells show green and selected cells red, in both the active and the inactive groups.
            QCOMPARE(palette.color(group, QPalette::Base), green);
            QCOMPARE(palette.color(group, QPalette::Highlight), red);
        }
        // The disabled group carries its own, different colours.
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Base), QColor(236, 233, 216));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Highlight), QColor(49, 106, 197));
    }
    auto wifi58 = formChild<QTableWidget>("tableWifi58");
    QStringList headers;
    for (int row = 0; row < wifi58->rowCount(); ++row)
        headers.append(wifi58->verticalHeaderItem(row)->text());
    // The 5.8 GHz table labels its rows 149 to 161 in steps of 4.
    QCOMPARE(headers, QStringList({ "149", "153", "157", "161" }));
}

void TestMainWindow::debugPacketTable()
{
    auto table = formChild<QTableWidget>("tableOut");
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 60);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Value"));
    QCOMPARE(table->columnWidth(0), 50);
    QCOMPARE(table->rowHeight(0), 18);
    // Row numbers skip 15 and 60.
    QCOMPARE(table->verticalHeaderItem(14)->text(), QStringLiteral("14"));
    QCOMPARE(table->verticalHeaderItem(15)->text(), QStringLiteral("16"));
    QCOMPARE(table->verticalHeaderItem(58)->text(), QStringLiteral("59"));
    QCOMPARE(table->verticalHeaderItem(59)->text(), QStringLiteral("61"));
    // A protocol-1 query for command 2, ready to send.
    QStringList packet;
    for (int row = 0; row < 6; ++row)
        packet.append(table->item(row, 0)->text());
    QCOMPARE(packet, QStringList({ "204", "1", "6", "110", "33", "2" }));
    // The rows after the sixth hold no items.
    QVERIFY(!table->item(6, 0));
    // Unlike the channel tables, this table can be edited.
    QVERIFY(table->editTriggers() != QAbstractItemView::NoEditTriggers);
}

void TestMainWindow::fonts()
{
    const QFont title = formChild<QLabel>("title")->font();
    QCOMPARE(title.pointSize(), 14);
    QVERIFY(title.bold());
    QCOMPARE(formChild<QPlainTextEdit>("logFilePath")->font().pointSize(), 7);
    QCOMPARE(formChild<QPlainTextEdit>("logFilePath")->verticalScrollBarPolicy(),
        Qt::ScrollBarAlwaysOff);
    QCOMPARE(formChild<QPlainTextEdit>("logFilePath")->horizontalScrollBarPolicy(),
        Qt::ScrollBarAlwaysOff);
    QCOMPARE(formChild<QPlainTextEdit>("sendTableReply")->font().family(),
        QStringLiteral("Courier New"));
    // Weight 75 is QFont::Bold on the Qt 5 scale.
    QCOMPARE(formChild<QLabel>("updaterStatus")->font().weight(), 75);
    // The button reads Connect or Disconnect; its tip tells both.
    QCOMPARE(formChild<QPushButton>("connect")->toolTip(),
        QStringLiteral("Connect to the Ravix unit cabled to the dongle; while connected, "
                       "disconnect without storing the changes"));
    QCOMPARE(formChild<QPushButton>("storeAndDisconnect")->toolTip(),
        QStringLiteral("Store settings permanently and disconnect from Ravix"));
    // Links in label_9 open in the system browser.
    QVERIFY(formChild<QLabel>("label_9")->openExternalLinks());
}

void TestMainWindow::images()
{
    QVERIFY(!window->windowIcon().isNull());
    for (const char *name : { "label_4", "label_23", "label_10" }) {
        // A non-null pixmap means the designer set an image on the label.
        QVERIFY2(!child<QLabel>(name)->pixmap(Qt::ReturnByValue).isNull(), name);
    }
    for (const char *path :
        { ":/ravix/kestrel/images/symbol.png", ":/ravix/kestrel/images/logo_horizontal_new.png" })
        QVERIFY2(!QPixmap(QString::fromLatin1(path)).isNull(), path);
}

void TestMainWindow::startupFoldersShown()
{
    makeWindow(0);
    auto openFolder = child<QPushButton>("openSystemLogFilePath");
    // The button is disabled first so that the check proves setLogDirectory enables it.
    openFolder->setEnabled(false);
    window->setLogDirectory(QStringLiteral("/home/tech/Documents/ravix_log/"));
    QVERIFY(openFolder->isEnabled());
    QCOMPARE(child<QPlainTextEdit>("logFilePath")->toPlainText(),
        QStringLiteral("/home/tech/Documents/ravix_log/"));
}

void TestMainWindow::statusMessagesAppend()
{
    makeWindow(0);
    window->addStatusMessage(QStringLiteral("Connecting..."));
    window->addStatusMessage(QStringLiteral("Getting Device Info..."));
    QCOMPARE(child<QPlainTextEdit>("statusBox")->toPlainText(),
        QStringLiteral("Connecting...\nGetting Device Info..."));
    // Status messages go into the box only and raise no prompt.
    QVERIFY(prompt.messages().isEmpty());
}

void TestMainWindow::quitClosesWindow()
{
    makeWindow(0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A click on Quit leaves the window hidden.
    QTest::mouseClick(child<QPushButton>("pushButton"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

// The window's form as a keyboard and screen-reader user meets it, at the
// screen setting of the environment (CTest runs this test at 96 and 144 dpi
// and at a scale factor of 1.5): it fits a 1280 x 720 screen (1920 x 1080 at
// 150 %), every control has a name of its own, every button and group a
// mnemonic, and Tab runs through a page in reading order.
#include "support/mnemonictext.h"
#include "support/windowbench.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace {
// 1920 x 1080 at 150 %, less a desktop panel and the window's title bar.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720 - 40 - 30;

void settleLayouts()
{
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QProgressBar *>(widget)
        || qobject_cast<const QAbstractScrollArea *>(widget);
}

// A control's own parts (a table's corner button, a combo box's line edit,
// the tab bar's scroll buttons) are named by Qt, not by the form.
bool insideAnotherControl(const QWidget *widget, const QWidget *page)
{
    for (const QWidget *up = widget->parentWidget(); up && up != page; up = up->parentWidget())
        if (isControl(up) || qobject_cast<const QTabWidget *>(up))
            return true;
    return false;
}

// The controls of a page as a user meets them.
QList<QWidget *> controlsOf(QWidget *page, const QWidget *skip = nullptr)
{
    QList<QWidget *> controls;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!isControl(widget) || insideAnotherControl(widget, page))
            continue;
        if (skip && (widget == skip || skip->isAncestorOf(widget)))
            continue;
        controls << widget;
    }
    return controls;
}

// What a screen reader announces the control as: the name set for it, or a
// button's text.
QString accessibleNameOf(const QWidget *widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return withoutMnemonic(button->text()).trimmed();
    return QString();
}
} // namespace

class TestWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fitsTheScreenAtEveryTabAndKeepsItsSize();
    void everyControlHasANameOfItsOwn();
    void everyButtonAndGroupHasAMnemonic();
    void noTwoMnemonicsMeetOnAPage();
    void tabRunsThroughAPageInReadingOrder();
    void helpTextsAndMapsLetTabMoveOn();
    void logFolderShowsWhole();

private:
    QTabWidget *tabs() const { return bench->widget<QTabWidget>(QStringLiteral("tabWidget")); }
    // The pages, and the rows above and below the tabs as one more page.
    QList<QPair<QString, QWidget *>> pages() const;

    std::unique_ptr<WindowBench> bench;
};

void TestWindowForm::init()
{
    bench = std::make_unique<WindowBench>(SimDongle::Generation::V3, SimUnitModel::full(2), 1);
    bench->start();
    bench->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench->window.get()));
}

void TestWindowForm::cleanup()
{
    bench.reset();
}

QList<QPair<QString, QWidget *>> TestWindowForm::pages() const
{
    QList<QPair<QString, QWidget *>> list;
    for (int index = 0; index < tabs()->count(); ++index)
        list.append({ tabs()->tabText(index), tabs()->widget(index) });
    list.append({ QStringLiteral("outside the tabs"), bench->window->centralWidget() });
    return list;
}

void TestWindowForm::fitsTheScreenAtEveryTabAndKeepsItsSize()
{
    Configurator *window = bench->window.get();
    const QSize opened = window->size();
    // A loaded unit fills the combo boxes and labels with their longest texts.
    QVERIFY(bench->connectAndLoad());
    for (int index = 0; index < tabs()->count(); ++index) {
        tabs()->setCurrentIndex(index);
        settleLayouts();
        const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
        QVERIFY2(minimum.width() <= ScreenWidth && minimum.height() <= ScreenHeight,
            qPrintable(QStringLiteral("%1: minimum %2x%3")
                           .arg(tabs()->tabText(index))
                           .arg(minimum.width())
                           .arg(minimum.height())));
        QCOMPARE(window->size(), opened);
    }
}

void TestWindowForm::everyControlHasANameOfItsOwn()
{
    QStringList faults;
    for (const auto &page : pages()) {
        QHash<QString, QString> owner;
        const QWidget *skip = page.second == bench->window->centralWidget() ? tabs() : nullptr;
        for (QWidget *control : controlsOf(page.second, skip)) {
            const QString name = accessibleNameOf(control);
            if (name.isEmpty())
                faults << page.first + QStringLiteral(": ") + control->objectName()
                        + QStringLiteral(" has no name");
            else if (owner.contains(name))
                faults << page.first + QStringLiteral(": ") + control->objectName()
                        + QStringLiteral(" and ") + owner.value(name)
                        + QStringLiteral(" are both \"") + name + QLatin1Char('"');
            owner.insert(name, control->objectName());
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // The two file fields and their buttons are told apart by name.
    QVERIFY(bench->lineEdit("updaterFile")->accessibleName()
        != bench->lineEdit("dongleHexFile")->accessibleName());
    QVERIFY(bench->button("updaterOpen")->accessibleName()
        != bench->button("openDongleHexFile")->accessibleName());
    QCOMPARE(bench->combo("enableRDM")->accessibleName(), QStringLiteral("Downstream RDM"));
    QCOMPARE(bench->combo("enable58")->accessibleName(), QStringLiteral("Enable 5.8GHz"));
}

void TestWindowForm::everyButtonAndGroupHasAMnemonic()
{
    QStringList missing;
    for (const auto &page : pages()) {
        const QList<QWidget *> widgets = page.second->findChildren<QWidget *>();
        for (QWidget *widget : widgets) {
            if (page.second == bench->window->centralWidget() && tabs()->isAncestorOf(widget))
                continue;
            QString text;
            if (auto group = qobject_cast<QGroupBox *>(widget))
                text = group->title();
            else if (auto button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            else
                continue;
            // A control's own parts and the tab bar's arrows carry no text.
            // Step and channel numbers have no letter to give; help texts and
            // read-only maps hold nothing to operate.
            const QString shown = withoutMnemonic(text);
            if (!shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))
                || shown == QLatin1String("Help") || shown.contains(QLatin1String("(Read Only)")))
                continue;
            if (QKeySequence::mnemonic(text).isEmpty())
                missing << page.first + QStringLiteral(": ") + widget->objectName();
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    // Quit has its own key as well.
    auto *exit = bench->window->findChild<QAction *>(QStringLiteral("actionExit"));
    QVERIFY(exit);
    QCOMPARE(exit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QVERIFY(bench->window->actions().contains(exit));
}

// Alt and a letter shared by two things on show only moves the focus between
// them: on every page each letter names one thing, whether enabled now or not.
void TestWindowForm::noTwoMnemonicsMeetOnAPage()
{
    // The texts of the buttons the window relabels while it runs, with whose
    // they are: the two Cancels never show at once (an upload and a dongle
    // update exclude each other), so they share their letter.
    const QString cancel = QStringLiteral("Cancel of a running update");
    const QHash<QString, QList<QPair<QString, QString>>> relabelled {
        { "connect", { { "&Connect", "connect" }, { "Dis&connect", "connect" } } },
        { "updaterStart", { { "Sta&rt", "updaterStart" }, { "C&ancel", cancel } } },
        { "startDongleBootloader",
            { { "U&pdate Dongle", "startDongleBootloader" }, { "C&ancel", cancel } } },
    };
    QVERIFY(bench->connectAndLoad());
    QStringList clashes;
    for (int index = 0; index < tabs()->count(); ++index) {
        tabs()->setCurrentIndex(index);
        settleLayouts();
        QMultiHash<QString, QString> owners;
        const auto take = [&](const QString &text, const QString &owner) {
            const QString key = QKeySequence::mnemonic(text).toString().toLower();
            if (!key.isEmpty())
                owners.insert(key, owner);
        };
        for (int tab = 0; tab < tabs()->count(); ++tab)
            take(tabs()->tabText(tab),
                QStringLiteral("tab ") + withoutMnemonic(tabs()->tabText(tab)));
        for (QWidget *widget : bench->window->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            if (auto group = qobject_cast<QGroupBox *>(widget))
                take(group->title(), widget->objectName());
            else if (auto inner = qobject_cast<QTabWidget *>(widget); inner && inner != tabs())
                for (int tab = 0; tab < inner->count(); ++tab)
                    take(inner->tabText(tab),
                        widget->objectName() + QLatin1Char(':') + QString::number(tab));
            else if (relabelled.contains(widget->objectName()))
                for (const auto &text : relabelled.value(widget->objectName()))
                    take(text.first, text.second);
            else if (auto button = qobject_cast<QAbstractButton *>(widget))
                take(button->text(), widget->objectName());
        }
        for (const QString &key : owners.uniqueKeys()) {
            QStringList names = owners.values(key);
            names.removeDuplicates();
            if (names.size() > 1)
                clashes << QStringLiteral("%1: Alt+%2: %3")
                               .arg(withoutMnemonic(tabs()->tabText(index)), key.right(1),
                                   names.join(QStringLiteral(", ")));
        }
    }
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    // The texts the window sets are the ones checked here.
    QCOMPARE(bench->button("connect")->text(), QStringLiteral("Dis&connect"));
    QCOMPARE(bench->button("updaterStart")->text(), QStringLiteral("Sta&rt"));
    QCOMPARE(bench->button("startDongleBootloader")->text(), QStringLiteral("U&pdate Dongle"));
}

void TestWindowForm::tabRunsThroughAPageInReadingOrder()
{
    // The Device Settings page: its left column top to bottom, then the next.
    QVERIFY(bench->connectAndLoad());
    tabs()->setCurrentWidget(bench->widget<QWidget>(QStringLiteral("tabGeneral")));
    settleLayouts();
    const QStringList expected { "direction", "radioMode", "adaptiveHopping", "enableRDM",
        "enable58", "radioID_2", "radioID", "deviceLabel" };
    QWidget *from = bench->combo("direction");
    QStringList visited { from->objectName() };
    for (int step = 1; step < expected.size(); ++step) {
        // Skips what cannot take focus now (locked until a unit loads).
        do
            from = from->nextInFocusChain();
        while (from->focusPolicy() == Qt::NoFocus || !from->isEnabled());
        visited << from->objectName();
    }
    QCOMPARE(visited, expected);

    // The page's controls come before the bottom row's, the tab bar before both.
    const QList<QWidget *> chain = [&] {
        QList<QWidget *> list;
        QWidget *widget = tabs();
        do {
            list << widget;
            widget = widget->nextInFocusChain();
        } while (widget != tabs());
        return list;
    }();
    const int tabBar = chain.indexOf(tabs());
    const int firstOfPage = chain.indexOf(bench->combo("direction"));
    const int bottom = chain.indexOf(bench->widget<QWidget>(QStringLiteral("storeAndDisconnect")));
    QVERIFY(tabBar < firstOfPage);
    QVERIFY(firstOfPage < bottom);
}

void TestWindowForm::helpTextsAndMapsLetTabMoveOn()
{
    auto *help = bench->widget<QTextEdit>(QStringLiteral("textEdit"));
    QVERIFY(help->isReadOnly());
    QVERIFY(help->tabChangesFocus());
    tabs()->setCurrentWidget(bench->widget<QWidget>(QStringLiteral("tabGeneral")));
    settleLayouts();
    help->setFocus();
    QTest::keyClick(help, Qt::Key_Tab);
    QVERIFY(!help->hasFocus());
    for (const char *name : { "statusBox", "logFilePath", "hopTable", "dongleUpdateOutput" })
        QVERIFY2(bench->textView(name)->tabChangesFocus(), name);
    for (const char *name : { "tableWifi24", "tableFreq24", "tableAdaptive24", "tableWifi58",
             "tableFreq58", "tableAdaptive58" })
        QVERIFY2(!bench->widget<QAbstractItemView>(name)->tabKeyNavigation(), name);
}

// The log folder's path wraps within its box, at every screen setting.
void TestWindowForm::logFolderShowsWhole()
{
    const QString folder
        = QStringLiteral("/home/technician/Documents/Ravix Configurator/ravix_log/");
    bench->window->setLogDirectory(folder);
    settleLayouts();
    auto *path = bench->textView("logFilePath");
    QCOMPARE(path->toPlainText(), folder);
    QVERIFY(path->isVisible());
    // Lines beyond the box would give the (hidden) scroll bar a range.
    QCOMPARE(path->verticalScrollBar()->maximum(), 0);
    QCOMPARE(path->horizontalScrollBar()->maximum(), 0);
}

QTEST_MAIN(TestWindowForm)
#include "tst_window_form.moc"

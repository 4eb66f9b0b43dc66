#include "support/windowbench.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

// The window at the font setting of the environment (QT_FONT_DPI; CTest runs
// this test at 96, 120 and 144): no text is cut and extra room goes where the
// user needs it.
class TestWindowScaling : public QObject
{
    Q_OBJECT

private slots:
    void opensAtItsSizeAndResizes();
    void everyTextGetsItsSizeHint();
    void extraRoomGoesToTheContent();

private:
    static QStringList cutWidgets(QWidget *page);
};

namespace {
// Layout requests travel up the widget tree one event pass at a time.
void settleLayouts()
{
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
}

constexpr int OpeningWidth = 984;
constexpr int OpeningHeight = 710;

void showAllTabs(WindowBench &bench)
{
    bench.start();
    bench.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.window.get()));
}
} // namespace

// A widget whose size is below its size hint shows its text cut. A word
// wrapping label may be narrower, as long as it is tall enough for its text
// at the width it has.
QStringList TestWindowScaling::cutWidgets(QWidget *page)
{
    QStringList cut;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(page))
            continue;
        const auto *label = qobject_cast<QLabel *>(widget);
        const bool wanted
            = label || qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget);
        if (!wanted || qobject_cast<QTabWidget *>(widget->parentWidget()))
            continue;
        const QSize hint = widget->sizeHint();
        const QSize size = widget->size();
        bool fits;
        if (label && label->wordWrap())
            fits = size.height() >= label->heightForWidth(size.width());
        else
            fits = size.width() >= hint.width() && size.height() >= hint.height();
        // Scrolled help texts may run past the bottom, never past the sides.
        if (fits && widget->visibleRegion().boundingRect().width() < size.width())
            fits = false;
        if (!fits)
            cut << QStringLiteral("%1 %2x%3 < %4x%5")
                       .arg(widget->objectName())
                       .arg(size.width())
                       .arg(size.height())
                       .arg(hint.width())
                       .arg(hint.height());
    }
    return cut;
}

void TestWindowScaling::opensAtItsSizeAndResizes()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::full(2), 1);
    showAllTabs(bench);
    Configurator *window = bench.window.get();
    // The opening size, or larger where big fonts need more room.
    QVERIFY(window->width() >= OpeningWidth);
    QVERIFY(window->height() >= OpeningHeight);
    if (qEnvironmentVariableIntValue("QT_FONT_DPI") <= 96)
        QCOMPARE(window->size(), QSize(OpeningWidth, OpeningHeight));
    QVERIFY(window->maximumWidth() > 4000);
    QVERIFY(window->maximumHeight() > 4000);

    const QSize larger = window->size() + QSize(300, 200);
    window->resize(larger);
    QCOMPARE(window->size(), larger);
}

void TestWindowScaling::everyTextGetsItsSizeHint()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::full(2), 1);
    showAllTabs(bench);
    // A loaded unit fills the combo boxes and labels with their longest texts.
    QVERIFY(bench.connectAndLoad());
    auto *tabs = bench.widget<QTabWidget>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QStringList cut;
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        settleLayouts();
        for (const QString &widget : cutWidgets(tabs->currentWidget()))
            cut << tabs->tabText(index) + QStringLiteral(": ") + widget;
    }
    // The title row and the bottom row are outside the tabs.
    tabs->setCurrentIndex(0);
    settleLayouts();
    const QStringList outside = cutWidgets(bench.window->centralWidget());
    for (const QString &widget : outside)
        if (!cut.contains(QStringLiteral("Start: ") + widget))
            cut << widget;
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
    // At 100 % the loaded unit's texts fit without growing the window.
    if (qEnvironmentVariableIntValue("QT_FONT_DPI") <= 96)
        QCOMPARE(bench.window->size(), QSize(OpeningWidth, OpeningHeight));
}

void TestWindowScaling::extraRoomGoesToTheContent()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::full(2), 1);
    showAllTabs(bench);
    auto *tabs = bench.widget<QTabWidget>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    const QStringList growing { "statusBox", "tableWifi24", "tableFreq24", "tableAdaptive24",
        "groupHelp24", "tableWifi58", "tableFreq58", "groupHelp58", "hopTable", "groupDeviceHelp",
        "groupStartHelp" };
    const QStringList tabOf { "", "tab24", "tab24", "tab24", "tab24", "tab58", "tab58", "tab58",
        "tabGeneral", "tabGeneral", "tabStart" };

    auto sizes = [&] {
        QList<QSize> result;
        for (int i = 0; i < growing.size(); ++i) {
            if (!tabOf[i].isEmpty())
                tabs->setCurrentWidget(bench.widget<QWidget>(tabOf[i]));
            settleLayouts();
            QWidget *widget = bench.widget<QWidget>(growing[i]);
            result << (widget ? widget->size() : QSize());
        }
        return result;
    };
    const QList<QSize> before = sizes();
    bench.window->resize(bench.window->size() + QSize(400, 300));
    const QList<QSize> after = sizes();
    for (int i = 0; i < growing.size(); ++i) {
        QVERIFY2(after[i].width() > before[i].width() || after[i].height() > before[i].height(),
            qPrintable(growing[i]));
    }
}

QTEST_MAIN(TestWindowScaling)
#include "tst_window_scaling.moc"

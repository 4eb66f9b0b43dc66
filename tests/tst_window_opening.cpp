// The window's opening size at the screen setting of the environment (CTest
// runs this test at 96 and 144 dpi and at a scale factor of 1.5): its designed
// size where the screen has room, and never larger than the free part of a
// smaller screen, frame included.
#include "app/windowplacement.h"
#include "support/windowbench.h"

#include <QScreen>
#include <QtTest>

class TestWindowOpening : public QObject
{
    Q_OBJECT

private slots:
    void opensInsideTheFreeArea_data();
    void opensInsideTheFreeArea();
};

namespace {
constexpr int DesignedWidth = 984;
constexpr int DesignedHeight = 710;
} // namespace

void TestWindowOpening::opensInsideTheFreeArea_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("roomy");

    // Free areas in logical pixels, as the screen reports them.
    QTest::newRow("1920x1080 at 100 %, panel at the bottom") << QRect(0, 0, 1920, 1040) << true;
    QTest::newRow("1920x1080 at 150 %, panel at the top") << QRect(0, 27, 1280, 693) << false;
    QTest::newRow("1920x1080 at 150 %, panels on the left and top")
        << QRect(48, 32, 1232, 688) << false;
    QTest::newRow("second screen right of the first") << QRect(1920, 0, 1920, 1200) << true;
    QTest::newRow("this screen") << QRect() << false;
}

void TestWindowOpening::opensInsideTheFreeArea()
{
    QFETCH(QRect, available);
    QFETCH(bool, roomy);

    WindowBench bench;
    bench.start();
    Configurator *window = bench.window.get();
    if (available.isNull())
        available = window->screen()->availableGeometry();
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize designed = window->size().expandedTo(minimum);
    // The form's own size, grown only where large fonts need it.
    QVERIFY(designed.width() >= DesignedWidth && designed.height() >= DesignedHeight);
    if (qEnvironmentVariableIntValue("QT_FONT_DPI") <= 96
        && !qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(designed, QSize(DesignedWidth, DesignedHeight));

    // The frame the placement allowed for; the real one is known once shown.
    const QMargins frame = windowFrameAllowance(window);
    if (available == window->screen()->availableGeometry())
        placeOnScreen(window);
    else
        placeInArea(window, available);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect opened = window->geometry();
    const QRect framed = opened.marginsAdded(frame);
    const QSize room = available.marginsRemoved(frame).size();
    auto fits = [&room](const QSize &size) {
        return size.width() <= room.width() && size.height() <= room.height();
    };
    const QString where = QStringLiteral("opened at %1,%2 %3x%4 with its frame")
                              .arg(framed.x())
                              .arg(framed.y())
                              .arg(framed.width())
                              .arg(framed.height());

    QVERIFY(opened.width() >= minimum.width() && opened.height() >= minimum.height());
    if (fits(minimum)) {
        QVERIFY2(available.contains(framed), qPrintable(where));
    } else {
        // Too small for the content: the title bar still starts on the screen.
        QVERIFY2(framed.left() >= available.left() && framed.top() >= available.top(),
            qPrintable(where));
    }
    if (roomy)
        QVERIFY(fits(designed));
    if (fits(designed)) {
        QCOMPARE(opened.size(), designed);
        // Centred in the free area.
        QVERIFY2(qAbs(framed.center().x() - available.center().x()) <= 1, qPrintable(where));
        QVERIFY2(qAbs(framed.center().y() - available.center().y()) <= 1, qPrintable(where));
    } else {
        // Shrunk to the free area only in the direction that lacks room.
        const auto expected = [](int designedLength, int roomLength, int minimumLength) {
            return designedLength <= roomLength ? designedLength : qMax(roomLength, minimumLength);
        };
        QVERIFY2(opened.width() == expected(designed.width(), room.width(), minimum.width())
                && opened.height() == expected(designed.height(), room.height(), minimum.height()),
            qPrintable(QStringLiteral("%1; designed %2x%3, minimum %4x%5, room %6x%7")
                           .arg(where)
                           .arg(designed.width())
                           .arg(designed.height())
                           .arg(minimum.width())
                           .arg(minimum.height())
                           .arg(room.width())
                           .arg(room.height())));
    }
}

QTEST_MAIN(TestWindowOpening)
#include "tst_window_opening.moc"

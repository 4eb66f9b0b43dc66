// A message pane shows its newest line after every append: whether the user
// scrolled up, lines wrap, or a long line brought a horizontal scroll bar.
#include "ui/messagepane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

class TstMessagePane : public QObject
{
    Q_OBJECT

private slots:
    void newestLineInView_data();
    void newestLineInView();
};

void TstMessagePane::newestLineInView_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<bool>("scrolledUp");
    QTest::addColumn<bool>("clearedFirst");
    QTest::addRow("short lines") << true << 20 << false << false;
    QTest::addRow("wrapped lines") << true << 90 << false << false;
    QTest::addRow("wrapped lines, scrolled up") << true << 90 << true << false;
    QTest::addRow("lines taller than the view") << true << 600 << false << false;
    QTest::addRow("horizontal bar") << false << 300 << false << false;
    QTest::addRow("horizontal bar, scrolled up") << false << 300 << true << false;
    // The avrdude pane is cleared for each update; clearing changes the range
    // in the middle of the document's edit.
    QTest::addRow("cleared and filled again") << true << 90 << false << true;
}

void TstMessagePane::newestLineInView()
{
    QFETCH(bool, wrap);
    QFETCH(int, lineLength);
    QFETCH(bool, scrolledUp);
    QFETCH(bool, clearedFirst);
    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    pane.resize(300, 90);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    auto *messages = new MessagePane(&pane);

    if (clearedFirst) {
        for (int i = 0; i < 40; ++i)
            messages->append(QStringLiteral("earlier %1 ").arg(i).leftJustified(lineLength, 'x'));
        pane.clear();
        QCoreApplication::processEvents();
        QCOMPARE(pane.document()->blockCount(), 1);
    }
    for (int i = 0; i < 40; ++i) {
        if (scrolledUp && i == 30) {
            pane.verticalScrollBar()->setValue(0);
            pane.horizontalScrollBar()->setValue(pane.horizontalScrollBar()->maximum());
        }
        messages->append(QStringLiteral("line %1 ").arg(i).leftJustified(lineLength, 'x'));
    }
    QCoreApplication::processEvents();

    const QTextBlock last = pane.document()->lastBlock();
    QVERIFY(last.text().startsWith(QLatin1String("line 39 ")));
    QTextCursor atLast(last);
    const QRect shown = pane.viewport()->rect();
    QVERIFY2(shown.contains(pane.cursorRect(atLast)), "the newest line's start is not in view");
    // The newest line is shown whole where it fits: its end too.
    atLast.movePosition(QTextCursor::EndOfBlock);
    if (wrap && last.layout()->boundingRect().height() < shown.height())
        QVERIFY2(shown.contains(pane.cursorRect(atLast)), "the newest line's end is not in view");
    QCOMPARE(pane.horizontalScrollBar()->value(), pane.horizontalScrollBar()->minimum());
}

QTEST_MAIN(TstMessagePane)
#include "tst_messagepane.moc"

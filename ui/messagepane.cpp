#include "ui/messagepane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

MessagePane::MessagePane(QPlainTextEdit *view) : QObject(view), view(view)
{
    // The range changes once the pane has laid the new line out, or when a
    // scroll bar comes or goes: the newest line is brought back into view then.
    // Queued, because the range also changes in the middle of a document edit
    // (clear() among them), and a cursor replaced there is left dangling in
    // the document.
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this,
        &MessagePane::showNewestLine, Qt::QueuedConnection);
    connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
        &MessagePane::showNewestLine, Qt::QueuedConnection);
}

void MessagePane::append(const QString &line)
{
    view->appendPlainText(line);
    showNewestLine();
}

void MessagePane::showNewestLine()
{
    // The line's end comes into view first, then its start, so a line taller
    // than the view is shown from its start.
    QTextCursor newest = view->textCursor();
    newest.movePosition(QTextCursor::End);
    view->setTextCursor(newest);
    view->ensureCursorVisible();
    newest.movePosition(QTextCursor::StartOfBlock);
    view->setTextCursor(newest);
    view->ensureCursorVisible();
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
}

#pragma once

#include <QObject>

class QPlainTextEdit;
class QString;

// One of the window's message panes (the status box, avrdude's output): it
// always shows its newest line. QPlainTextEdit::appendPlainText follows only
// while the view is at its very end, and the pane lays wrapped lines out and
// shows its scroll bars only later, which leaves the view short of the end.
class MessagePane : public QObject
{
    Q_OBJECT

public:
    // Owned by view.
    explicit MessagePane(QPlainTextEdit *view);

    // Appends line and brings it into view, scrolled to the start of the line.
    void append(const QString &line);

private:
    void showNewestLine();

    QPlainTextEdit *view;
};

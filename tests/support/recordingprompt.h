#pragma once

#include "ui/prompt.h"

#include <QList>
#include <QString>
#include <QStringList>

// A Prompt for tests: records every box (kind, title, text) and every file
// dialog, and answers file dialogs from a queue (an empty queue answers as a
// cancelled dialog, with an empty name).
class RecordingPrompt : public Prompt
{
public:
    struct Message
    {
        Kind kind;
        QString title;
        QString text;
    };

    struct Question
    {
        QString title;
        QString text;
        QStringList buttons;
    };

    struct FileRequest
    {
        bool save; // false for an open-file dialog
        QString caption;
        QString directory;
        QString filter;
    };

    void showMessage(
        Kind kind, QWidget *parent, const QString &title, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
        const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
        const QString &filter) override;

    int question(QWidget *parent, const QString &title, const QString &text,
        const QStringList &buttons) override;

    // Queues the button index the next question is answered with; without
    // one a question is answered with its last button (Cancel).
    void answerQuestion(int button);
    const QList<Question> &questions() const { return recordedQuestions; }

    // Queues the name the next file dialog answers with.
    void answerFileDialog(const QString &fileName);

    const QList<Message> &messages() const { return recordedMessages; }
    const QList<FileRequest> &fileRequests() const { return recordedFileRequests; }
    int pendingAnswers() const { return answers.size(); }
    void clear();

private:
    QString answer(const FileRequest &request);

    QList<Message> recordedMessages;
    QList<FileRequest> recordedFileRequests;
    QStringList answers;
    QList<Question> recordedQuestions;
    QList<int> questionAnswers;
};

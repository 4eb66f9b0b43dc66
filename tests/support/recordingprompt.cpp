/*
 * Stands in for the user's dialogs in tests: each call is recorded in a list, and questions and
 * file dialogs take their answers from queues the test fills beforehand.
 */
#include "support/recordingprompt.h"

void RecordingPrompt::showMessage(
    Kind kind, QWidget *parent, const QString &title, const QString &text)
{
    Q_UNUSED(parent)
    recordedMessages.append(Message { kind, title, text });
}

QString RecordingPrompt::openFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    Q_UNUSED(parent)
    return answer(FileRequest { false, caption, directory, filter });
}

QString RecordingPrompt::saveFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    Q_UNUSED(parent)
    return answer(FileRequest { true, caption, directory, filter });
}

void RecordingPrompt::answerFileDialog(const QString &fileName)
{
    answers.append(fileName);
}

int RecordingPrompt::question(
    QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)
{
    Q_UNUSED(parent)
    recordedQuestions.append(Question { title, text, buttons });
    // Without a queued answer the last button is chosen; an empty button list gives -1.
    return questionAnswers.isEmpty() ? buttons.size() - 1 : questionAnswers.takeFirst();
}

void RecordingPrompt::answerQuestion(int button)
{
    questionAnswers.append(button);
}

// Drops queued answers as well as records, so a cleared prompt answers with its defaults.
void RecordingPrompt::clear()
{
    recordedQuestions.clear();
    questionAnswers.clear();
    recordedMessages.clear();
    recordedFileRequests.clear();
    answers.clear();
}

QString RecordingPrompt::answer(const FileRequest &request)
{
    recordedFileRequests.append(request);
    // The request is recorded even when the queue is empty and the dialog reads as cancelled.
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

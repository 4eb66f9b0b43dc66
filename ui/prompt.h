#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the program goes through a Prompt, so
// tests can answer the dialogs and record the boxes without a person.
class Prompt
{
public:
    enum class Kind { Information, Warning, Critical };

    virtual ~Prompt() = default;

    // A modal box with a single OK button.
    virtual void showMessage(Kind kind, QWidget *parent, const QString &title, const QString &text)
        = 0;
    // The chosen file name, or an empty string when the user cancels.
    virtual QString openFileName(
        QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
        = 0;
    virtual QString saveFileName(
        QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
        = 0;

    // A question with one button per entry of buttons, the first one the
    // default and the last one the answer to Escape or closing the box.
    // Returns the index of the button chosen. A prompt that cannot ask
    // answers with the last button, the one that changes nothing.
    virtual int question(
        QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)
    {
        Q_UNUSED(parent)
        Q_UNUSED(title)
        Q_UNUSED(text)
        return buttons.size() - 1;
    }

    void information(QWidget *parent, const QString &title, const QString &text)
    {
        showMessage(Kind::Information, parent, title, text);
    }
    void warning(QWidget *parent, const QString &title, const QString &text)
    {
        showMessage(Kind::Warning, parent, title, text);
    }
    void critical(QWidget *parent, const QString &title, const QString &text)
    {
        showMessage(Kind::Critical, parent, title, text);
    }
};

// The real dialogs: QMessageBox and QFileDialog.
class DialogPrompt : public Prompt
{
public:
    void showMessage(
        Kind kind, QWidget *parent, const QString &title, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
        const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
        const QString &filter) override;
    int question(QWidget *parent, const QString &title, const QString &text,
        const QStringList &buttons) override;
};

#pragma once

#include <QString>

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
};

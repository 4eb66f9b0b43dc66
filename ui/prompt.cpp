/*
 * Carries out each Prompt call with the real Qt dialogs: messages and file names go straight to
 * the static QMessageBox and QFileDialog calls, while question builds its own box so that it can
 * add one button per entry.
 */
#include "ui/prompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

void DialogPrompt::showMessage(
    Kind kind, QWidget *parent, const QString &title, const QString &text)
{
    switch (kind) {
    case Kind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case Kind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case Kind::Critical:
        QMessageBox::critical(parent, title, text);
        break;
    }
}

QString DialogPrompt::openFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString DialogPrompt::saveFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

int DialogPrompt::question(
    QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> added;
    // Only the last entry takes the reject role; e.g. {"Store", "Discard", "Cancel"} gives Store
    // and Discard the accept role.
    for (int i = 0; i < buttons.size(); ++i) {
        const bool last = i == buttons.size() - 1;
        added << box.addButton(
            buttons.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
        box.setEscapeButton(added.last());
    }
    box.exec();
    const int chosen = added.indexOf(box.clickedButton());
    // A click on no listed button falls back to the last index, so Cancel in the example gives 2;
    // an empty list gives -1.
    return chosen >= 0 ? chosen : buttons.size() - 1;
}

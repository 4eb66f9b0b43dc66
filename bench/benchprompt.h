#pragma once

#include "ui/prompt.h"

#include <QStringList>

// Answers the window's dialogs without a person: boxes are kept, so a
// measurement that raised one can say so; file dialogs are cancelled.
class BenchPrompt : public Prompt
{
public:
    void showMessage(Kind kind, QWidget *parent, const QString &title, const QString &text) override
    {
        Q_UNUSED(kind)
        Q_UNUSED(parent)
        boxes << title + QStringLiteral(": ") + text;
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }

    QStringList boxes;
};

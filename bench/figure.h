#pragma once

#include <QList>
#include <QString>

// One line of the benchmark table: a measured value, the floor it is set
// against (computed or measured in the same run), their ratio and the target.
struct Figure
{
    enum class Result { Pass, Fail, Pending, Error };

    QString name;
    QString measured; // value with its unit, as printed
    QString floor;
    QString ratio;
    QString target;
    Result result = Result::Error;
    QString note; // how it was taken, or why it is missing

    static Figure pending(const QString &name, const QString &target, const QString &why);
    static Figure error(const QString &name, const QString &target, const QString &why);
};

// The table as Markdown, so the same text reads on a terminal and in a document;
// the notes follow it, numbered by row.
QString figureTable(const QList<Figure> &figures);

// "1.032", "0.4 %" and the like.
QString fixed(double value, int decimals);

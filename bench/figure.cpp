/*
 * Formats benchmark figures as a Markdown table whose first column numbers the rows, followed by
 * each non-empty note under its row's number. The two factories fill the value cells with "-" for
 * figures that could not be taken, and error() reuses pending(), changing only the result.
 */
#include "bench/figure.h"

#include <QStringList>
#include <algorithm>

namespace {
QString resultText(Figure::Result result)
{
    switch (result) {
    case Figure::Result::Pass:
        return QStringLiteral("pass");
    case Figure::Result::Fail:
        return QStringLiteral("FAIL");
    case Figure::Result::Pending:
        return QStringLiteral("pending");
    case Figure::Result::Error:
        return QStringLiteral("ERROR");
    }
    // Reached only for a value outside the four enumerators, so the function returns on every
    // path.
    return QString();
}

QString row(const QStringList &cells, const QList<int> &widths)
{
    QStringList padded;
    for (int i = 0; i < cells.size(); ++i)
        padded << cells.at(i).leftJustified(widths.at(i));
    return QStringLiteral("| ") + padded.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}
} // namespace

Figure Figure::pending(const QString &name, const QString &target, const QString &why)
{
    Figure figure;
    figure.name = name;
    figure.measured = figure.floor = figure.ratio = QStringLiteral("-");
    figure.target = target;
    figure.result = Result::Pending;
    figure.note = why;
    return figure;
}

Figure Figure::error(const QString &name, const QString &target, const QString &why)
{
    Figure figure = pending(name, target, why);
    figure.result = Result::Error;
    return figure;
}

QString figureTable(const QList<Figure> &figures)
{
    QList<QStringList> rows;
    rows << QStringList { QStringLiteral("#"), QStringLiteral("figure"), QStringLiteral("measured"),
        QStringLiteral("floor"), QStringLiteral("ratio"), QStringLiteral("target"),
        QStringLiteral("result") };
    for (int i = 0; i < figures.size(); ++i) {
        const Figure &f = figures.at(i);
        rows << QStringList { QString::number(i + 1), f.name, f.measured, f.floor, f.ratio,
            f.target, resultText(f.result) };
    }
    QList<int> widths;
    // Each column is as wide as its longest cell, header included: a "figure" header of 6
    // characters over names of 20 and 35 characters gives 35.
    for (int column = 0; column < rows.first().size(); ++column) {
        int width = 0;
        for (const QStringList &cells : rows)
            width = std::max(width, int(cells.at(column).size()));
        widths << width;
    }

    QStringList lines;
    lines << row(rows.first(), widths);
    QStringList rule;
    for (int width : widths)
        rule << QString(width, QLatin1Char('-'));
    // The separator repeats row()'s framing with dashes in place of the padded cells, so its
    // column breaks line up with the rows.
    lines << QStringLiteral("|-") + rule.join(QStringLiteral("-|-")) + QStringLiteral("-|");
    for (int i = 1; i < rows.size(); ++i)
        lines << row(rows.at(i), widths);
    lines << QString();
    // Notes use the same 1-based numbers as the # column; rows without a note are skipped, not
    // renumbered.
    for (int i = 0; i < figures.size(); ++i) {
        if (!figures.at(i).note.isEmpty())
            lines << QStringLiteral("%1. %2").arg(i + 1).arg(figures.at(i).note);
    }
    return lines.join(QLatin1Char('\n'));
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

#pragma once

// What the seeded line-fault soaks share: random faults for the modelled
// serial line, and the comparison of what a unit stored with what was meant.
#include "device/trxtables.h"
#include "sim/simserialline.h"
#include "sim/simunitmodel.h"

#include <QStringList>
#include <QVector>
#include <random>

namespace SoakFaults {

inline int pick(std::mt19937 &rng, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng);
}

inline QString trimmedLabel(const QByteArray &label)
{
    return QString::fromLatin1(label).remove(QChar(0)).trimmed();
}

// A paced line with a 1 or 16 ms latency timer and two to four faults (late,
// split, short, lost) on random answers among the first maxNth to one of
// requests (-1: any request), held back or split by 0 to 3 s.
inline QStringList randomLineSettings(
    std::mt19937 &rng, quint32 seed, const QVector<int> &requests, int maxNth)
{
    static const char *const kinds[] = { "late", "split", "short", "lose" };
    QStringList settings { QStringLiteral("paced on"),
        QStringLiteral("latency-timer %1").arg(pick(rng, 0, 1) ? 16 : 1),
        QStringLiteral("seed %1").arg(seed) };
    for (int faults = pick(rng, 2, 4); faults > 0; --faults) {
        const int kind = pick(rng, 0, 3);
        const int request = requests.at(pick(rng, 0, requests.size() - 1));
        const int value = kind < 2 ? pick(rng, 0, 3000)
            : kind == 2            ? pick(rng, 0, 7)
                                   : pick(rng, 1, 8);
        settings << QStringLiteral("%1 %2 %3 %4")
                        .arg(QLatin1String(kinds[kind]))
                        .arg(request < 0 ? QStringLiteral("any") : QString::number(request))
                        .arg(pick(rng, 1, maxNth))
                        .arg(value);
    }
    return settings;
}

// Applies the settings to the line: empty, or what the line refused.
inline QString applyLineSettings(SimSerialLine &line, const QStringList &settings)
{
    for (const QString &setting : settings) {
        QString error;
        if (!line.apply(setting.toLatin1(), &error))
            return QStringLiteral("line setting %1: %2").arg(setting, error);
    }
    return QString();
}

// A protocol-1 unit stores the radio mode as an index, and reports a mode
// byte that stands for the same mode: the mode meant is the one stored when
// both stand for the same entry.
inline void takeStoredRadioModeIfSame(
    SimUnitSettings &meant, const SimUnitSettings &stored, bool has58GHz)
{
    if (radioModeIndexFromByte(stored.radioMode, has58GHz)
        == radioModeIndexFromByte(meant.radioMode, has58GHz))
        meant.radioMode = stored.radioMode;
}

// " field held (meant ...)" for each field that differs, in hexadecimal.
inline QString settingsDifference(const SimUnitSettings &held, const SimUnitSettings &meant)
{
    QString text;
    const auto field = [&text](const char *name, const QByteArray &a, const QByteArray &b) {
        if (a != b)
            text += QStringLiteral(" %1 %2 (meant %3)")
                        .arg(QLatin1String(name), QString::fromLatin1(a.toHex()),
                            QString::fromLatin1(b.toHex()));
    };
    const auto byte = [](quint8 value) { return QByteArray(1, char(value)); };
    field("direction", byte(held.direction), byte(meant.direction));
    field("radioMode", byte(held.radioMode), byte(meant.radioMode));
    field("adaptiveHopping", byte(held.adaptiveHopping), byte(meant.adaptiveHopping));
    field("slot10", byte(held.settingsSlot10), byte(meant.settingsSlot10));
    field("downstreamRdm", byte(held.downstreamRdm), byte(meant.downstreamRdm));
    field("pin10Select", byte(held.pin10Select), byte(meant.pin10Select));
    field("enable58", byte(held.enable58), byte(meant.enable58));
    field("mask24", held.mask24, meant.mask24);
    field("power24", byte(held.power24), byte(meant.power24));
    field("mask58", held.mask58, meant.mask58);
    field("power58", byte(held.power58), byte(meant.power58));
    return text;
}

} // namespace SoakFaults

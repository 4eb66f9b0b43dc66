#pragma once

#include <QList>
#include <algorithm>

// Repeated timings of one thing. On a shared machine noise only ever adds
// time, so the best of several runs is the closest to what the code itself
// costs; the median shows what a typical run saw.
inline double best(const QList<double> &samples)
{
    return *std::min_element(samples.begin(), samples.end());
}

inline double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.at(samples.size() / 2);
}

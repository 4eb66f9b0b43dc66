#include "bench/probemarker.h"

#include <QList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void writeProbeMarker(int fd, const char *name)
{
    if (fd < 0)
        return;
    char line[128];
    const int size = std::snprintf(
        line, sizeof line, "%s %lld\n", name, static_cast<long long>(monotonicNs()));
    if (size > 0 && size < int(sizeof line)) [[maybe_unused]]
        const ssize_t ignored = ::write(fd, line, size_t(size));
}

bool parseProbeMarker(const QByteArray &line, ProbeMarker *marker)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 2 || words.at(0).isEmpty())
        return false;
    bool valid = false;
    const qint64 ns = words.at(1).toLongLong(&valid);
    if (!valid)
        return false;
    marker->name = words.at(0);
    marker->ns = ns;
    return true;
}

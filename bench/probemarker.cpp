/*
 * Reads CLOCK_MONOTONIC in nanoseconds, writes and parses "<name> <number>" marker lines, and
 * reads this process's VmHWM from /proc/self/status. A marker written with a monotonicNs stamp
 * parses back to the same name and value.
 */
#include "bench/probemarker.h"

#include <QList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 250 ns give 3000000250.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void writeProbeMarker(int fd, const char *name)
{
    writeProbeValue(fd, name, monotonicNs());
}

void writeProbeValue(int fd, const char *name, qint64 value)
{
    if (fd < 0)
        return;
    char line[128];
    const int size
        = std::snprintf(line, sizeof line, "%s %lld\n", name, static_cast<long long>(value));
    // A line that does not fit in 128 bytes is dropped rather than cut short; a short or failed
    // write goes unnoticed.
    if (size > 0 && size < int(sizeof line)) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, line, size_t(size));
    }
}

bool parseProbeMarker(const QByteArray &line, ProbeMarker *marker)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    // Exactly two words are needed: "open 42" passes, while "open 42 x" or two spaces between the
    // words fail.
    if (words.size() != 2 || words.at(0).isEmpty())
        return false;
    bool valid = false;
    const qint64 value = words.at(1).toLongLong(&valid);
    if (!valid)
        return false;
    marker->name = words.at(0);
    marker->value = value;
    return true;
}

qint64 peakResidentKib()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    // Stays -1 when no VmHWM line is found.
    long long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}

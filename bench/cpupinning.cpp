/*
 * Pins the calling thread to the first CPU it may use and keeps the second for the simulated
 * dongle, saving the former affinity for the destructor to put back. Nothing is set unless two
 * allowed CPUs exist and the pinning call succeeds.
 */
#include "bench/cpupinning.h"

#include <cstring>
#include <sched.h>

static_assert(sizeof(cpu_set_t) <= 128, "the saved affinity must fit");

CpuPinning::CpuPinning(bool wanted)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (!wanted || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int first = -1;
    int second = -1;
    // The scan stops at the second allowed CPU: with CPUs 2, 5 and 7 allowed, first is 2 and
    // second 5.
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            (first < 0 ? first : second) = cpu;
    }
    if (second < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        return;
    std::memcpy(saved, &allowed, sizeof allowed);
    restore = true;
    bench = first;
    dongle = second;
}

CpuPinning::~CpuPinning()
{
    if (!restore)
        return;
    cpu_set_t allowed;
    std::memcpy(&allowed, saved, sizeof allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

QString CpuPinning::description() const
{
    if (dongle < 0)
        return QStringLiteral("Not pinned to CPUs.");
    return QStringLiteral("Benchmark on CPU %1, simulated dongle on CPU %2.")
        .arg(bench)
        .arg(dongle);
}

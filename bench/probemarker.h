#pragma once

#include <QByteArray>
#include <QtGlobal>

// The launch probe's markers: one line "<name> <number>" each; for events the
// number is a CLOCK_MONOTONIC stamp in nanoseconds, which the benchmark
// shares with its child processes.

// Monotonic nanoseconds, comparable across processes on one machine.
qint64 monotonicNs();

// Writes one event marker, stamped now, with a single write(), so lines never interleave.
void writeProbeMarker(int fd, const char *name);
// Writes one marker carrying a value instead of a time.
void writeProbeValue(int fd, const char *name, qint64 value);

// The peak resident set of this process's own memory (VmHWM) in KiB, -1 when
// unknown. Unlike getrusage()'s ru_maxrss it does not count the memory of
// the process that spawned this one before exec().
qint64 peakResidentKib();

struct ProbeMarker
{
    QByteArray name;
    qint64 value = 0; // nanoseconds for an event
};

// False for a line that is not a marker.
bool parseProbeMarker(const QByteArray &line, ProbeMarker *marker);

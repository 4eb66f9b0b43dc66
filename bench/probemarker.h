#pragma once

#include <QByteArray>
#include <QtGlobal>

// The launch probe's markers: one line "<name> <nanoseconds>" each, stamped
// with CLOCK_MONOTONIC, which the benchmark shares with its child processes.

// Monotonic nanoseconds, comparable across processes on one machine.
qint64 monotonicNs();

// Writes one marker line with a single write(), so lines never interleave.
void writeProbeMarker(int fd, const char *name);

struct ProbeMarker
{
    QByteArray name;
    qint64 ns = 0;
};

// False for a line that is not a marker.
bool parseProbeMarker(const QByteArray &line, ProbeMarker *marker);

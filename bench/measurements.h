#pragma once

#include "bench/benchsettings.h"
#include "bench/figure.h"

#include <QList>

// Each returns its table lines; a measurement that could not be taken returns
// an error line that says why.

// Unit load and store through the window, against the waits their requests call for.
QList<Figure> measureLoadAndStore(const BenchSettings &settings);
// Load and store on a modelled USB-serial line (1 ms and 16 ms latency timer),
// against a bare client replaying the same requests on the same line.
QList<Figure> measureLineModel(const BenchSettings &settings);
// A 128 KiB block in 256-byte frames, against a bare loop of the same exchanges.
Figure measureUpload(const BenchSettings &settings);
// One dongle request through the link, against a bare 8-byte write and read.
Figure measureRoundTrip(const BenchSettings &settings);
// The longest the window's event loop stands still during a load, a store, an
// upload and a dongle whose firmware hangs.
Figure measureStalls(const BenchSettings &settings);
// The program's CPU time with a loaded unit, as a share of the wall time.
Figure measureIdle(const BenchSettings &settings);
// Time to the running event loop and peak memory, with and without "simulate".
QList<Figure> measureStartup(const BenchSettings &settings);
// Recording's cost to a load and a store; listing a large inventory with
// ravix-cli from process start and in the window's table.
QList<Figure> measureInventory(const BenchSettings &settings);

#pragma once

#include "device/trxunit.h"

#include <QVector>

// The byte-level steps of loading a unit, shared by the window's load and the
// command-line tool: which queries, in which order, under which capability,
// and how each reply fills the TrxUnit.

// One query of a load of a protocol-1-or-later unit.
enum class LoadStep {
    DeviceInfo,
    Capabilities,
    DeviceLabel,
    Mask24,
    Mask58,
    RadioId,
    Settings,
    AdaptiveMask,
};

// The queries of a load in the order they are sent.
const QVector<LoadStep> &loadSequence();
// The command number a step sends.
int loadStepCommand(LoadStep step);
// The status line the window shows before the step's query (untranslated).
const char *loadStepStatusText(LoadStep step);
// Whether the unit is asked at all, by what its capabilities say.
bool loadStepApplies(LoadStep step, const TrxCapabilities &capabilities);
// Fills unit from the step's reply frame (echo already checked).
void decodeLoadReply(LoadStep step, const quint8 *reply, int protocolVersion, TrxUnit &unit);

// A unit of the K7/K8 era is asked nothing: its 2.4 GHz mask and power come
// from the frame the link read when it attached.
void decodeLegacyAttachFrame(const quint8 *frame, TrxUnit &unit);

// Dongle firmware of major 1 and older cannot read the hop table.
bool dongleReadsHopTable(int dongleMajorVersion);
// Whether the load asks for the hop table: every K7/K8 unit, later units by capability.
bool loadReadsHopTable(int protocolVersion, const TrxCapabilities &capabilities);
// Command 4 on protocol 0, 18 later.
int hopTableCommand(int protocolVersion);

// How a hop-table read ended (the two commands bypass the usual echo check).
enum class HopTableOutcome { Read, UnknownError, Timeout, ChecksumMismatch };
HopTableOutcome hopTableOutcome(int protocolVersion, int result);

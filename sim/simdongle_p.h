#pragma once

#include "sim/simdongle.h"
#include "sim/simserialline.h"

#include <QByteArray>
#include <deque>

// The firmware state of a simulated dongle, shared by its request handling and
// its serial line.
struct SimDongle::Private
{
    Version firmware;
    Version bootloader { 1, 0, 0 };
    int hardware = 0;
    QByteArray manufacturer = "Ravix";
    QByteArray product = "Ravix Dongle";
    quint64 attachment = 0;
    int unplugAfter = 0;
    Mode mode = Mode::Normal;
    bool openRefused = false;
    int openRefusedError = EACCES;
    SimUnit *unit = nullptr;
    int presentCode = 1;
    int interfaceState = 0;
    int readyLatencyMs = 20;
    int transferCostMs = 1;
    bool silent = false;
    bool hung = false; // until the next power-up
    int hangAfter = 0;
    bool resetOnDtr = false;
    int dtrBootMs = 1000;
    bool dtr = false; // low until a port is opened
    int dtrResets = 0;
    qint64 bootingUntilMs = -1; // restarted by DTR: silent until then

    bool dmxOn = false;
    bool updaterMode = false;
    int reboots = 0;
    QByteArray written = SimDongle::defaultOutput();
    QByteArray wire = SimDongle::defaultOutput();
    QByteArray input = QByteArray(DmxSlots, '\0');
    bool swapPending = false;
    qint64 swapAt = 0;
    bool inputReady = false;
    QByteArray pipeOut;
    std::deque<quint8> pipeIn;
    int configuration = -1;
    int claimed = -1;
    QByteArray bulk;

    QList<SimRequest> log;
    int logLimit = -1;
    std::function<void(const SimRequest &)> hook;
    SimFailurePlan failures;

    // v3 serial line.
    QByteArray serialFrame;
    qint64 lastSerialByteAt = 0;
    int passThroughRemaining = -1; // data bytes still expected after a pass-through header
    QByteArray passThroughHeader;
    QByteArray passThroughData;
    QByteArray stk;
    SimSerialLine line; // what the dongle sends the PC, on its way
    bool serialError = false;
};

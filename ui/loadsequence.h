#pragma once

#include "device/unitload.h"
#include "ui/connectionpanel.h"

// One load of the connection panel: the queries in the order the
// command-line tool's load follows too, each reply decoded into the loaded
// unit and shown in the unit's controls. A failed or cancelled step ends it.
class LoadSequence
{
public:
    explicit LoadSequence(ConnectionPanel &panel);
    void run();

private:
    // One step's status line and query, and the decoding of its reply.
    bool runLoadStep(LoadStep step);
    void loadLegacyMask24();
    bool loadDeviceInfo();
    bool loadCapabilities();
    bool loadDeviceLabel();
    bool loadMask24();
    bool loadMask58();
    bool loadRadioId();
    bool loadSettings();
    bool loadAdaptiveMask();
    bool loadHopTable();
    void finishLoad();
    void recordLoad();
    void enableMask24Controls();
    void enableMask58Controls();

    ConnectionPanel &panel;
    const ConnectionPanel::Widgets &ui;
    const ConnectionPanel::Masks &masks;
    Usbd *usbd;
    TrxUnit &trxUnit;
};

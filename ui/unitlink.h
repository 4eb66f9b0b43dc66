#pragma once

#include "device/trxunit.h"

#include <QString>
#include <functional>

// What the unit settings need of the connection to the loaded unit: the
// exchanges on the link thread, the disconnect the user may ask for at any
// time, and the sequence that keeps a second load or store from starting.
class UnitLink
{
public:
    virtual ~UnitLink() = default;

    // The attached unit as last loaded, settings bytes as last read.
    virtual const TrxUnit &loadedUnit() const = 0;

    // An exchange or a load, store or factory reset is in progress.
    virtual bool linkBusy() const = 0;
    // Runs exchange on the link thread while the event loop goes on; its result.
    virtual int onLinkThread(const std::function<int()> &exchange) = 0;
    // No store starts without an open, answering dongle: false after telling
    // the user so.
    virtual bool checkDongleAnswers() = 0;

    // The connect button asked to stop the connection or the running sequence.
    virtual bool disconnectRequested() const = 0;
    // Ends the running sequence on a disconnect: DMX off, controls locked.
    virtual void cancelCommand() = 0;
    virtual void disableConfigGUI() = 0;
    // A store has ended and the unit goes: DMX off, no connect until it is back.
    virtual void letUnitGo() = 0;

    // See SequenceScope.
    virtual void beginSequence() = 0;
    virtual void endSequence() = 0;

    // What the user is told when the dongle stops answering.
    static QString dongleSilentText();
};

// Marks a load, store or factory reset for its whole run: no second one
// starts meanwhile, and a unit announced meanwhile is loaded afterwards.
class SequenceScope
{
public:
    explicit SequenceScope(UnitLink &link) : link(link) { link.beginSequence(); }
    ~SequenceScope() { link.endSequence(); }
    SequenceScope(const SequenceScope &) = delete;
    SequenceScope &operator=(const SequenceScope &) = delete;

private:
    UnitLink &link;
};

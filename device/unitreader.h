#pragma once

#include "device/trxunit.h"
#include "device/unitload.h"

#include <functional>

class Usbd;

// Reads the attached unit into a TrxUnit through the dongle link, query by
// query in the load's order, without any window: the command-line tool's load.
// Failures come back as codes; nothing is shown or switched off here.
class UnitReader
{
public:
    enum Result {
        ReadOk = 0,
        NoUnit = 1, // no unit answers behind the dongle
        ChecksumMismatch = 2, // the reply failed its checksum ten times
        Timeout = 3, // no reply
        WrongEcho = 4, // the reply answered another command
        HopTableFailed = 5,
    };

    explicit UnitReader(Usbd *usbd);

    // Called with each step's status line before its query.
    void setProgress(std::function<void(const char *statusText)> progress);

    // Loads everything the window loads (the hop table too when the dongle can
    // read it); unit is filled as far as the load got.
    Result read(TrxUnit &unit);

    // The command of the last failed query, 0 when none failed.
    int failedCommand() const { return failed; }

    // The text for a result, as the window's boxes word it where it has one.
    static QString resultText(Result result);

private:
    Result query(int command);

    Usbd *usbd;
    std::function<void(const char *)> progress;
    int failed = 0;
};

#pragma once

#include <QIODevice>

// What an Intel HEX file holds, read record by record: where its image ends
// and how many bytes it writes, or the first fault and its line. Blank lines
// are allowed anywhere; anything else must be a record.
struct IntelHexScan
{
    enum Result {
        Ok,
        Empty, // no record at all
        NotARecord, // a line that is not ':' and an even number of hex digits, or too short
        BadChecksum,
        UnknownRecordType,
        RecordAfterEnd,
        NoEndRecord,
        PastLimit, // a data record ends above the limit given
    };

    // The longest record: ':', 255 data bytes and the 5 bytes around them as
    // hex digits, with a line end.
    static constexpr int LongestLineBytes = 1 + 2 * (255 + 5) + 2;

    Result result = Ok;
    int line = 0; // of the fault, from 1
    qint64 imageEnd = 0; // one past the highest address written
    qint64 dataBytes = 0;
};

// Reads device to its end, or to the first fault. The scan stops at the first
// data record that ends above addressLimit, so an outsized file is not read
// through.
IntelHexScan scanIntelHex(QIODevice &device, qint64 addressLimit);

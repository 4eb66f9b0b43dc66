#pragma once

#include <QByteArray>
#include <QtGlobal>

// One exchange a simulated dongle received, as the dongle understood it.
struct SimRequest
{
    enum class Kind {
        Vendor, // a numbered request of the request table (either carriage)
        PassThroughOut, // bytes for the unit's serial bootloader
        BulkWrite, // bulk packet to the first-generation dongle
        Stk500, // a command to the third-generation dongle's bootloader
        Discarded, // serial bytes the dongle dropped (incomplete frame, wrong baud rate)
    };

    Kind kind = Kind::Vendor;
    qint64 timeMs = 0; // virtual time when the dongle handled it
    int request = 0; // request number; 32 + n for a v2 pass-through; 0x20 for a v3 one;
                     // the endpoint for a bulk write
    int dataA = 0; // 16-bit argument as the dongle decoded it (wValue on libusb)
    int dataB = 0; // 16-bit argument as the dongle decoded it (wIndex on libusb)
    QByteArray data; // v2 pass-through: the 8-byte data stage; v3 pass-through: the n
                     // data bytes; bulk: the packet; Stk500 / Discarded: the bytes
    QByteArray wire; // serial carriage: the bytes of the frame exactly as written
    bool failed = false; // the dongle failed it on purpose (failure injection)
};

#pragma once

#include <QByteArray>

// Records written twice in a row are one: a frame whose acknowledgement was
// lost on the way is sent again, and the simulated bootloader, which appends
// every frame it accepts, keeps it twice.
inline QByteArray withoutRepeatedRecords(const QByteArray &image)
{
    QByteArray records;
    QByteArray previous;
    for (int at = 0; at + 2 <= image.size();) {
        const int size = 2 + (quint8(image[at]) << 8 | quint8(image[at + 1]));
        const QByteArray record = image.mid(at, size);
        if (record != previous)
            records += record;
        previous = record;
        at += size;
    }
    return records;
}

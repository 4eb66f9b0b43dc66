#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// One firmware image of a package, for one transceiver microcontroller type.
struct FirmwareBlock
{
    qint32 mcuId = 0;
    // Kept as read; nothing else in the program looks at them.
    qint32 major = 0;
    qint32 minor = 0;
    qint32 revision = 0;
    // Upload records laid end to end: length (2 bytes, big-endian), payload, CRC-16.
    QByteArray data;
};

// The register step of the record checksum (CRC-16/UMTS: polynomial 0x8005,
// start 0, no reflection, no final XOR), shifting one byte into the register.
// Run over a payload followed by its CRC (high byte first) it ends at 0.
quint16 rfpCrcStep(quint8 byte, quint16 crcRegister);

// Reads a firmware package (*.rfp): text lines "[MCUID=n]", "MAJOR=n",
// "MINOR=n", "REVISION=n" and "DATA=<hex>" per block, and hands out the data
// of the block for a microcontroller id. The record payloads stay opaque.
// Lines may end in LF, CR or CR LF.
class RFP
{
public:
    enum LoadResult {
        LoadOk = 0, // at least one block, every DATA line verified
        LoadCannotOpen = 1,
        LoadVerifyFailed = 2,
        LoadNoHeader = 3,
        // A record's length runs past the end of its block's data (the file
        // was cut short); the bytes present may still pass verifyRFP.
        LoadIncomplete = 4,
        // Blocks, but not one record in any of them: nothing to upload.
        LoadNoFirmwareData = 5,
    };

    // Lines longer than this are not kept whole; a DATA line that long fails
    // verification. Far above any real package (16 MiB of data per block).
    static constexpr qint64 MaxLineBytes = 32 * 1024 * 1024;

    // Rebuilds the block list from the file; returns a LoadResult.
    int loadRFP(const QString &fileName);
    // 1 if the record sequence is sound, 0 if not.
    static int verifyRFP(const QByteArray *data);
    // Offset of the first record whose frame (length bytes and the bytes the
    // length counts) runs past the end of data, or -1 when every one is whole.
    static int firstIncompleteRecord(const QByteArray &data);
    // Data of the first block for mcuId, or null. Valid until the next loadRFP.
    const QByteArray *getDataPointer(int mcuId) const;

    const QVector<FirmwareBlock> &blocks() const { return blockList; }

private:
    QVector<FirmwareBlock> blockList;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds firmware package files (*.rfp) for tests and the sample package: each
// block is a header line with its microcontroller id, three version lines and
// a DATA line holding records of two length bytes, a payload and the payload's
// CRC-16/UMTS (high byte first).
class PackageBuilder
{
public:
    struct Block
    {
        int mcuId = 2;
        int major = 1;
        int minor = 0;
        int revision = 0;
        QByteArray data; // records laid end to end
    };

    // One record: length (payload + 2, big-endian), payload, CRC high, CRC low.
    static QByteArray record(const QByteArray &payload);
    // Records for the payloads, end to end.
    static QByteArray records(const QList<QByteArray> &payloads);
    // `count` payloads of `size` bytes of deterministic pseudo-random content.
    static QList<QByteArray> samplePayloads(int count, int size, quint32 seed = 1);

    // A package with a block for microcontroller id 2 (the simulated units'
    // default) and one for id 5, as the program's sample package.
    static PackageBuilder sample();

    PackageBuilder &addBlock(int mcuId, const QList<QByteArray> &payloads, int major = 1,
        int minor = 0, int revision = 0);
    PackageBuilder &addRawBlock(const Block &block); // data taken as it is
    PackageBuilder &setLineEnd(const QByteArray &lineEnd); // default "\r\n"

    QList<Block> blocks() const { return list; }
    QByteArray blockData(int mcuId) const; // data of the first block with that id
    QByteArray text() const; // the file's content
    bool writeTo(const QString &path) const;

private:
    QList<Block> list;
    QByteArray eol = "\r\n";
};

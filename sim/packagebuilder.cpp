/*
 * Produces the bytes of a firmware package file. Each payload becomes a record framed by a
 * big-endian length and a CRC. The records of one block are laid end to end, and text() renders
 * every block as five lines ending in the configured line end. The builder methods return *this so
 * calls can be chained, and blocks appear in the file in the order they were added.
 * samplePayloads() supplies repeatable content, so the sample package is the same on every run.
 */
#include "sim/packagebuilder.h"

#include "sim/crc16umts.h"

#include <QFile>

QByteArray PackageBuilder::record(const QByteArray &payload)
{
    // The length counts the payload and the two CRC bytes.
    const int length = payload.size() + 2;
    // The CRC covers only the payload, not the two length bytes in front of it.
    const quint16 crc = Crc16Umts::of(payload);
    QByteArray bytes;
    // Only the low 16 bits of the length are written. For example, a 128-byte payload gives length
    // 130, written as the bytes 0x00 0x82.
    bytes.append(static_cast<char>(length >> 8)).append(static_cast<char>(length));
    bytes.append(payload);
    // The CRC is written high byte first, in the same order as the length.
    bytes.append(static_cast<char>(crc >> 8)).append(static_cast<char>(crc));
    return bytes;
}

QByteArray PackageBuilder::records(const QList<QByteArray> &payloads)
{
    QByteArray bytes;
    for (const QByteArray &payload : payloads)
        bytes.append(record(payload));
    return bytes;
}

QList<QByteArray> PackageBuilder::samplePayloads(int count, int size, quint32 seed)
{
    // A small linear congruential generator: the same seed gives the same package.
    quint32 state = seed ? seed : 1;
    QList<QByteArray> payloads;
    for (int i = 0; i < count; ++i) {
        QByteArray payload;
        for (int j = 0; j < size; ++j) {
            state = state * 1664525u + 1013904223u;
            // Each byte takes the top byte of the state after one step. Payloads from one call
            // continue a single sequence, so payload i depends on every payload before it.
            payload.append(static_cast<char>(state >> 24));
        }
        payloads.append(payload);
    }
    return payloads;
}

PackageBuilder PackageBuilder::sample()
{
    constexpr int RecordCount = 48;
    constexpr int PayloadSize = 128;
    PackageBuilder builder;
    // Each block holds 48 records of 128 + 4 bytes, which is 6336 data bytes and 12672 hex
    // characters on its DATA line. The different seeds give the two blocks different content.
    builder.addBlock(2, samplePayloads(RecordCount, PayloadSize, 2), 2, 4, 812);
    builder.addBlock(5, samplePayloads(RecordCount, PayloadSize, 5), 2, 4, 812);
    return builder;
}

PackageBuilder &PackageBuilder::addBlock(
    int mcuId, const QList<QByteArray> &payloads, int major, int minor, int revision)
{
    Block block;
    block.mcuId = mcuId;
    block.major = major;
    block.minor = minor;
    block.revision = revision;
    // The records are framed once, here. blockData() and text() use them exactly as built.
    block.data = records(payloads);
    list.append(block);
    return *this;
}

PackageBuilder &PackageBuilder::addRawBlock(const Block &block)
{
    // The block's data is not framed, so it can hold records of any form, well-formed or not.
    list.append(block);
    return *this;
}

PackageBuilder &PackageBuilder::setLineEnd(const QByteArray &lineEnd)
{
    eol = lineEnd;
    return *this;
}

QByteArray PackageBuilder::blockData(int mcuId) const
{
    // Only the first block with a matching id is found, and an empty array is returned when none
    // matches.
    for (const Block &block : list)
        if (block.mcuId == mcuId)
            return block.data;
    return QByteArray();
}

QByteArray PackageBuilder::text() const
{
    QByteArray text;
    for (const Block &block : list) {
        text += "[MCUID=" + QByteArray::number(block.mcuId) + "]" + eol;
        text += "MAJOR=" + QByteArray::number(block.major) + eol;
        text += "MINOR=" + QByteArray::number(block.minor) + eol;
        text += "REVISION=" + QByteArray::number(block.revision) + eol;
        // Each data byte becomes two upper-case hex characters.
        text += "DATA=" + block.data.toHex().toUpper() + eol;
    }
    return text;
}

bool PackageBuilder::writeTo(const QString &path) const
{
    QFile file(path);
    // Truncate makes a shorter package replace the old file's content completely.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray content = text();
    // A short write returns false, as a failed open does.
    return file.write(content) == content.size();
}

#pragma once

// Builds firmware package texts for the tests: records with their CRC, the
// hex DATA lines and whole package files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVector>

namespace TestPackage {

// CRC-16/UMTS written out bit by bit, apart from the reader's own register step.
inline quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x8005)
                                 : static_cast<quint16>(crc << 1);
    }
    return crc;
}

// Length (payload + 2, big-endian), payload, CRC high byte first.
inline QByteArray record(const QByteArray &payload)
{
    const int length = payload.size() + 2;
    const quint16 crc = crc16(payload);
    QByteArray out;
    out.append(static_cast<char>(length >> 8));
    out.append(static_cast<char>(length & 0xFF));
    out.append(payload);
    out.append(static_cast<char>(crc >> 8));
    out.append(static_cast<char>(crc & 0xFF));
    return out;
}

// A payload of n distinct-looking bytes, different per seed.
inline QByteArray payload(int n, int seed = 1)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(static_cast<char>((i * 7 + seed * 31) & 0xFF));
    return out;
}

struct Block
{
    int mcuId;
    QByteArray data;
};

inline QByteArray blockText(const Block &block)
{
    return "[MCUID=" + QByteArray::number(block.mcuId)
        + "]\nMAJOR=1\nMINOR=2\nREVISION=3\nDATA=" + block.data.toHex().toUpper() + "\n";
}

inline QByteArray packageText(const QVector<Block> &blocks)
{
    QByteArray text;
    for (const Block &block : blocks)
        text += blockText(block);
    return text;
}

// Writes content to dir/name and returns the path.
inline QString writeFile(const QDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

} // namespace TestPackage

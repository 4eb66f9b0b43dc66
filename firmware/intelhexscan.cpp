/*
 * Checks an Intel HEX stream line by line, one record per line. Each line is decoded to bytes,
 * then its checksum and its place after the end record are checked. Extended address records move
 * a running base, and data records push imageEnd up to base plus offset plus count. The first
 * fault ends the scan and is returned with its line; faults of the whole file are checked after
 * the last line.
 */
#include "firmware/intelhexscan.h"

#include <QByteArray>

namespace {

enum RecordType : quint8 {
    DataRecord = 0x00,
    EndOfFileRecord = 0x01,
    ExtendedSegmentAddressRecord = 0x02, // base = value * 16
    StartSegmentAddressRecord = 0x03,
    ExtendedLinearAddressRecord = 0x04, // base = value << 16
    StartLinearAddressRecord = 0x05,
};

// Byte count, two address bytes, the type and the checksum.
constexpr int RecordFrameBytes = 5;
constexpr int CountIndex = 0;
constexpr int AddressHighIndex = 1;
constexpr int AddressLowIndex = 2;
constexpr int TypeIndex = 3;
constexpr int DataIndex = 4;
constexpr int AddressRecordDataBytes = 2;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The record's bytes, or an empty array when the line is not a record.
QByteArray recordBytes(const QByteArray &line)
{
    if (!line.startsWith(':'))
        return QByteArray();
    const QByteArray digits = line.mid(1);
    // A record needs its five frame bytes, so at least ten digits, and whole bytes; the decoded
    // length must then agree with the count byte. For :00000001FF, ten digits give five bytes and
    // the count is 0, so the line is kept.
    if (digits.size() % 2 != 0 || digits.size() < 2 * RecordFrameBytes)
        return QByteArray();
    for (const char c : digits)
        if (!isHexDigit(c))
            return QByteArray();
    const QByteArray bytes = QByteArray::fromHex(digits);
    if (bytes.size() != RecordFrameBytes + static_cast<quint8>(bytes.at(CountIndex)))
        return QByteArray();
    return bytes;
}

quint8 byteAt(const QByteArray &bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

} // namespace

IntelHexScan scanIntelHex(QIODevice &device, qint64 addressLimit)
{
    IntelHexScan scan;
    bool anyRecord = false;
    bool ended = false;
    qint64 base = 0;
    int lineNumber = 0;
    auto fail = [&](IntelHexScan::Result result) {
        scan.result = result;
        scan.line = lineNumber;
        return scan;
    };

    while (!device.atEnd()) {
        const QByteArray raw = device.readLine(IntelHexScan::LongestLineBytes + 1);
        if (raw.isEmpty())
            break; // a read error ends the file
        ++lineNumber;
        const bool whole = raw.endsWith('\n') || device.atEnd();
        const QByteArray line = raw.trimmed();
        // A line longer than the read cap comes back without its line end, so it is reported as
        // not a record rather than read in pieces.
        if (!whole)
            return fail(IntelHexScan::NotARecord);
        if (line.isEmpty())
            continue;
        const QByteArray bytes = recordBytes(line);
        if (bytes.isEmpty())
            return fail(IntelHexScan::NotARecord);
        // All bytes, the checksum included, must add up to 0 modulo 256: for the end record above,
        // 0x01 + 0xFF = 0x100. The checksum is tested before the end, so a damaged line after the
        // end record is reported as BadChecksum.
        quint8 sum = 0;
        for (const char byte : bytes)
            sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
        if (sum != 0)
            return fail(IntelHexScan::BadChecksum);
        if (ended)
            return fail(IntelHexScan::RecordAfterEnd);
        anyRecord = true;

        const int count = byteAt(bytes, CountIndex);
        const quint8 type = byteAt(bytes, TypeIndex);
        const qint64 value = count >= AddressRecordDataBytes
            ? (byteAt(bytes, DataIndex) << 8) | byteAt(bytes, DataIndex + 1)
            : 0;
        switch (type) {
        case DataRecord: {
            const qint64 offset
                = (byteAt(bytes, AddressHighIndex) << 8) | byteAt(bytes, AddressLowIndex);
            const qint64 end = base + offset + count;
            // After a linear address record of value 1, a 16-byte record at offset 0xFFF0 ends at
            // 0x20000. Empty data records leave imageEnd alone, and an end exactly equal to the
            // limit still passes.
            if (count > 0)
                scan.imageEnd = qMax(scan.imageEnd, end);
            scan.dataBytes += count;
            if (scan.imageEnd > addressLimit)
                return fail(IntelHexScan::PastLimit);
            break;
        }
        case EndOfFileRecord:
            ended = true;
            break;
        case ExtendedSegmentAddressRecord:
        case ExtendedLinearAddressRecord:
            if (count != AddressRecordDataBytes)
                return fail(IntelHexScan::NotARecord);
            base = type == ExtendedSegmentAddressRecord ? value << 4 : value << 16;
            break;
        case StartSegmentAddressRecord:
        case StartLinearAddressRecord:
            break; // where a program starts; nothing is written
        default:
            return fail(IntelHexScan::UnknownRecordType);
        }
    }
    // Faults of the whole file, not of one line.
    lineNumber = 0;
    if (!anyRecord)
        return fail(IntelHexScan::Empty);
    if (!ended)
        return fail(IntelHexScan::NoEndRecord);
    return scan;
}

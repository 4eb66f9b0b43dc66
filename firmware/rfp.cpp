#include "firmware/rfp.h"

#include <QDebug>
#include <QFile>

namespace {

constexpr char HeaderKey[] = "[MCUID=";
constexpr int HeaderIdPosition = 7;
constexpr char MajorKey[] = "MAJOR=";
constexpr char MinorKey[] = "MINOR=";
constexpr char RevisionKey[] = "REVISION=";
constexpr char DataKey[] = "DATA=";
// Values are read from just past the key, wherever the key stands in the line.
constexpr int MajorValuePosition = 6;
constexpr int MinorValuePosition = 6;
constexpr int RevisionValuePosition = 9;
constexpr int DataValuePosition = 5;

constexpr quint32 CrcPolynomialShifted = 0x800500; // 0x8005 at the register's place
constexpr quint32 CrcCarryBit = 0x1000000; // the bit shifted out of the register
constexpr qint64 LineChunkBytes = 64 * 1024;

// Decimal number, surrounding blanks and the line end ignored; anything else reads as 0.
qint32 parseNumber(const QByteArray &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

qint32 headerId(const QByteArray &line)
{
    const int end = line.indexOf(']', HeaderIdPosition);
    return parseNumber(
        end < 0 ? line.mid(HeaderIdPosition) : line.mid(HeaderIdPosition, end - HeaderIdPosition));
}

int byteOrZero(const QByteArray &data, int index)
{
    return index < data.size() ? static_cast<quint8>(data.at(index)) : 0;
}

// Splits a package into lines, read in chunks. A line ends at LF, CR or
// CR LF, so a file written with any system's line ends reads alike (with CR
// only, QFile::readLine would see one line). A line longer than
// RFP::MaxLineBytes keeps only its start; the rest is read and dropped.
class PackageLineReader
{
public:
    explicit PackageLineReader(QFile &file) : file(file) { }

    // The next line with its line end; empty at the end of the file or on a read error.
    QByteArray next(bool *tooLong)
    {
        QByteArray line;
        *tooLong = false;
        for (;;) {
            if (position >= buffer.size() && !fill())
                break;
            if (lfEndsLastLine) {
                // The LF of a CR LF pair belongs to the line already handed out.
                lfEndsLastLine = false;
                if (buffer.at(position) == '\n') {
                    ++position;
                    continue;
                }
            }
            int end = position;
            while (end < buffer.size() && buffer.at(end) != '\r' && buffer.at(end) != '\n')
                ++end;
            const bool lineEnds = end < buffer.size();
            const int take = (lineEnds ? end + 1 : end) - position;
            if (line.size() + take > RFP::MaxLineBytes)
                *tooLong = true;
            else if (!*tooLong)
                line.append(buffer.constData() + position, take);
            position += take;
            if (lineEnds) {
                lfEndsLastLine = buffer.at(end) == '\r';
                break;
            }
        }
        return line;
    }

private:
    bool fill()
    {
        buffer = file.read(LineChunkBytes);
        position = 0;
        return !buffer.isEmpty();
    }

    QFile &file;
    QByteArray buffer;
    int position = 0;
    bool lfEndsLastLine = false;
};

void logFirstBytes(const QByteArray &data)
{
    qDebug() << "Data[0:1]" << byteOrZero(data, 0) << byteOrZero(data, 1);
}

} // namespace

quint16 rfpCrcStep(quint8 byte, quint16 crcRegister)
{
    quint32 value = (static_cast<quint32>(crcRegister) << 8) | byte;
    for (int bit = 0; bit < 8; ++bit) {
        value <<= 1;
        if (value & CrcCarryBit)
            value ^= CrcPolynomialShifted;
    }
    return static_cast<quint16>(value >> 8);
}

int RFP::loadRFP(const QString &fileName)
{
    blockList.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return LoadCannotOpen;

    bool blockOpen = false;
    FirmwareBlock block;
    PackageLineReader lines(file);
    for (;;) {
        bool tooLong = false;
        const QByteArray line = lines.next(&tooLong);
        if (line.isEmpty())
            break; // the end of the file, or a read error
        if (line.contains(HeaderKey)) {
            if (blockOpen)
                blockList.append(block);
            block = FirmwareBlock();
            blockOpen = true;
            block.mcuId = headerId(line);
            qDebug() << "MCUID:" << block.mcuId;
        } else if (!blockOpen) {
            continue;
        } else if (line.contains(MajorKey)) {
            block.major = parseNumber(line.mid(MajorValuePosition));
        } else if (line.contains(MinorKey)) {
            block.minor = parseNumber(line.mid(MinorValuePosition));
        } else if (line.contains(RevisionKey)) {
            block.revision = parseNumber(line.mid(RevisionValuePosition));
        } else if (line.contains(DataKey)) {
            if (tooLong) {
                qDebug() << "RFP: loadRFP: DATA line too long, bytes kept:" << line.size();
                return LoadVerifyFailed;
            }
            // fromHex skips what is not a hex digit: blanks, the line end.
            block.data = QByteArray::fromHex(line.mid(DataValuePosition));
            logFirstBytes(block.data);
            if (!verifyRFP(&block.data))
                return LoadVerifyFailed;
            // The check above passes a cut-short last record whose bytes
            // happen to add up; such a block cannot be uploaded.
            const int incomplete = firstIncompleteRecord(block.data);
            if (incomplete >= 0) {
                qDebug() << "RFP: loadRFP: record at offset" << incomplete
                         << "runs past the end of the data!";
                return LoadIncomplete;
            }
        }
    }
    if (!blockOpen)
        return LoadNoHeader;
    blockList.append(block);
    // A package without a single record would "update" a unit with nothing.
    for (const FirmwareBlock &loaded : qAsConst(blockList))
        if (!loaded.data.isEmpty())
            return LoadOk;
    qDebug() << "RFP: loadRFP: no block holds firmware data!";
    return LoadNoFirmwareData;
}

int RFP::firstIncompleteRecord(const QByteArray &data)
{
    qint64 position = 0;
    while (position < data.size()) {
        if (position + 2 > data.size())
            return static_cast<int>(position);
        const qint64 frameSize = ((byteOrZero(data, static_cast<int>(position)) << 8)
                                     | byteOrZero(data, static_cast<int>(position + 1)))
            + 2;
        if (position + frameSize > data.size())
            return static_cast<int>(position);
        position += frameSize;
    }
    return -1;
}

int RFP::verifyRFP(const QByteArray *data)
{
    if (!data)
        return 0;
    const qint64 size = data->size();
    qint64 position = 0;
    while (position < size) {
        if (position + 2 < size) {
            const int length = (byteOrZero(*data, static_cast<int>(position)) << 8)
                | byteOrZero(*data, static_cast<int>(position + 1));
            qint64 next = position + 2;
            if (length > 0) {
                // A record cut short by the end of the data is checked over what is there.
                const qint64 end = qMin(next + length, size);
                quint16 crcRegister = 0;
                for (; next < end; ++next)
                    crcRegister = rfpCrcStep(
                        static_cast<quint8>(data->at(static_cast<int>(next))), crcRegister);
                if (crcRegister != 0) {
                    qDebug() << "RFP: verifyRFP: checksum error!" << crcRegister;
                    return 0;
                }
            }
            position = next;
        } else {
            position += 2;
        }
        if (position > size) {
            qDebug() << "RFP: verifyRFP: file size error!";
            return 0;
        }
    }
    return 1;
}

const QByteArray *RFP::getDataPointer(int mcuId) const
{
    for (int index = 0; index < blockList.size(); ++index) {
        const FirmwareBlock &block = blockList.at(index);
        if (block.mcuId != mcuId)
            continue;
        qDebug() << "RFP: Selecting firmware block with index" << index;
        logFirstBytes(block.data);
        return &block.data;
    }
    return nullptr;
}

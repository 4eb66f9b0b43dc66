/*
 * Checks the firmware package reader. The raw input goes through verifyRFP, then is written to a
 * scratch file and loaded with loadRFP. Any result outside the known values is reported, and after
 * a successful load each block must pass verification, hold no cut record and be found again by
 * its MCU id.
 */
#include "fuzz/fuzzentry.h"

#include "firmware/rfp.h"

#include <QTemporaryFile>
#include <climits>

namespace {

// The reader only takes a file name; one scratch file per process is rewritten
// for every input and removed when the process ends.
QString writeScratchFile(const uint8_t *data, size_t size)
{
    static QTemporaryFile scratch;
    // If the file cannot be opened, the empty name makes the caller report a scratch-file failure.
    if (!scratch.isOpen() && !scratch.open())
        return QString();
    // Truncating first keeps a longer earlier input from leaving bytes behind this one.
    scratch.resize(0);
    scratch.seek(0);
    const qint64 length = static_cast<qint64>(size);
    if (scratch.write(reinterpret_cast<const char *>(data), length) != length || !scratch.flush())
        return QString();
    return scratch.fileName();
}

} // namespace

QString FuzzEntry::firmwarePackage(const uint8_t *data, size_t size)
{
    // Wraps the input without copying; inputs over INT_MAX bytes are cut to fit QByteArray's int
    // size.
    const QByteArray raw = QByteArray::fromRawData(
        reinterpret_cast<const char *>(data), static_cast<int>(qMin<size_t>(size, INT_MAX)));
    const int rawVerdict = RFP::verifyRFP(&raw);
    if (rawVerdict != 0 && rawVerdict != 1)
        return QStringLiteral("verifyRFP returned %1").arg(rawVerdict);

    const QString fileName = writeScratchFile(data, size);
    if (fileName.isEmpty())
        return QStringLiteral("cannot write the scratch package file");
    RFP package;
    const int result = package.loadRFP(fileName);
    // The scratch file was just written, so failing to open it is itself a fault.
    if (result == RFP::LoadCannotOpen)
        return QStringLiteral("loadRFP could not open an existing file");
    if (result != RFP::LoadOk && result != RFP::LoadVerifyFailed && result != RFP::LoadNoHeader
        && result != RFP::LoadIncomplete && result != RFP::LoadNoFirmwareData)
        return QStringLiteral("loadRFP returned %1").arg(result);
    if (result != RFP::LoadOk)
        return QString();

    // What the upload relies on after a successful load.
    if (package.blocks().isEmpty())
        return QStringLiteral("loadRFP succeeded without a block");
    for (const FirmwareBlock &block : package.blocks()) {
        if (!RFP::verifyRFP(&block.data))
            return QStringLiteral("block %1 was loaded with data that fails verification")
                .arg(block.mcuId);
        if (RFP::firstIncompleteRecord(block.data) >= 0)
            return QStringLiteral("block %1 was loaded with a record cut short").arg(block.mcuId);
        if (!package.getDataPointer(block.mcuId))
            return QStringLiteral("no data for the loaded block %1").arg(block.mcuId);
    }
    return QString();
}

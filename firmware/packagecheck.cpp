/*
 * Checks a chosen firmware package by first judging the path (empty, missing, not a file) and then
 * loading it with RFP::loadRFP. The load result is mapped to a Fault and kept in loadResult. A
 * NotAPackage result is narrowed to Empty when the file holds only blanks, and faultText then
 * words the fault.
 */
#include "firmware/packagecheck.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 BlankScanChunkBytes = 64 * 1024;

// True when the file holds nothing but blanks and line ends (a file saved
// with only its line ends left, or an empty one).
bool holdsOnlyBlanks(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened counts as not blank, so its fault stays NotAPackage.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray chunk = file.read(BlankScanChunkBytes);
        // Reads in 64 KiB chunks until a read returns nothing, so a zero-byte file counts as blank
        // as well.
        if (chunk.isEmpty())
            return true;
        for (const char byte : chunk)
            if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n')
                return false;
    }
}

PackageCheck::Fault faultOfLoadResult(int loadResult)
{
    switch (loadResult) {
    case RFP::LoadOk:
        return PackageCheck::NoFault;
    case RFP::LoadCannotOpen:
        return PackageCheck::CannotRead;
    case RFP::LoadVerifyFailed:
        return PackageCheck::BadRecord;
    case RFP::LoadIncomplete:
        return PackageCheck::CutShort;
    case RFP::LoadNoFirmwareData:
        return PackageCheck::NoFirmwareData;
    // Every load result not listed here is reported as a file that is not a package.
    default:
        return PackageCheck::NotAPackage;
    }
}

} // namespace

QString PackageCheck::fileName() const
{
    return QFileInfo(path).fileName();
}

QString PackageCheck::faultText() const
{
    const QString name = fileName();
    switch (fault) {
    case NoFault:
        break;
    case NoFileChosen:
        return tr("No firmware package chosen.");
    case NotFound:
        return tr("%1 was not found.").arg(path);
    case NotAFile:
        return tr("%1 is a folder, not a firmware package.").arg(path);
    case CannotRead:
        return tr("%1 cannot be read.").arg(name);
    case Empty:
        return tr("%1 is empty: it holds no firmware.").arg(name);
    case NotAPackage:
        return tr("%1 is not a Ravix firmware package: it has no [MCUID=...] block.").arg(name);
    case BadRecord:
        return tr("%1 is damaged: a firmware record fails its checksum.").arg(name);
    case CutShort:
        return tr("%1 is incomplete: its last firmware record is cut short.").arg(name);
    case NoFirmwareData:
        return tr("%1 holds no firmware data.").arg(name);
    }
    return QString();
}

PackageCheck checkPackageFile(const QString &path, RFP &package)
{
    PackageCheck check;
    check.path = path;
    const QFileInfo info(path);
    if (path.trimmed().isEmpty()) {
        check.fault = PackageCheck::NoFileChosen;
    } else if (!info.exists()) {
        check.fault = PackageCheck::NotFound;
    } else if (!info.isFile()) {
        check.fault = PackageCheck::NotAFile;
    }
    if (!check.ok()) {
        // Path faults never reach the reader, so loadResult is LoadOk only when the package was
        // actually loaded.
        check.loadResult = RFP::LoadCannotOpen;
        return check;
    }
    check.loadResult = package.loadRFP(path);
    check.fault = faultOfLoadResult(check.loadResult);
    // The reader finds no block in an empty file; say why.
    if (check.fault == PackageCheck::NotAPackage && holdsOnlyBlanks(path))
        check.fault = PackageCheck::Empty;
    return check;
}

PackageCheck checkPackageFile(const QString &path)
{
    // A package read only for the check and dropped on return.
    RFP package;
    return checkPackageFile(path, package);
}

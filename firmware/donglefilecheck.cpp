/*
 * Checks a chosen dongle firmware file in two stages. checkDongleFile first judges the path and
 * the name: empty, missing, a folder, a name with no generation, or a generation other than the
 * open dongle's. It keeps only the first such fault and stops there. Only after that does it open
 * the file and pass it to scanIntelHex with the flash size as the limit, copying the scan's
 * result, line and figures into the check. faultText then words whichever fault was kept, using
 * the fields that the stage which found it filled in.
 */
#include "firmware/donglefilecheck.h"

#include "firmware/avrdudecommand.h"
#include "firmware/intelhexscan.h"
#include "usbd/dongletype.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The dongle type whose avrdude command writes a file of this generation.
int dongleTypeOfGeneration(int generation)
{
    // Only reached with a generation read from a valid name; any generation other than 2 is taken
    // as the third.
    return generation == 2 ? DongleV2 : DongleV3;
}

DongleFileCheck::Fault faultOfScan(IntelHexScan::Result result)
{
    switch (result) {
    case IntelHexScan::Ok:
        return DongleFileCheck::NoFault;
    case IntelHexScan::Empty:
        return DongleFileCheck::Empty;
    case IntelHexScan::NotARecord:
        return DongleFileCheck::NotIntelHex;
    case IntelHexScan::BadChecksum:
        return DongleFileCheck::BadChecksum;
    case IntelHexScan::UnknownRecordType:
        return DongleFileCheck::UnknownRecordType;
    case IntelHexScan::RecordAfterEnd:
        return DongleFileCheck::RecordAfterEnd;
    case IntelHexScan::NoEndRecord:
        return DongleFileCheck::NoEndRecord;
    case IntelHexScan::PastLimit:
        return DongleFileCheck::TooLarge;
    }
    // Reached only for a value outside the enum, which is reported as a file that is not Intel
    // HEX.
    return DongleFileCheck::NotIntelHex;
}

} // namespace

QString DongleFileCheck::fileName() const
{
    return QFileInfo(path).fileName();
}

QString DongleFileCheck::faultText() const
{
    const QString name = fileName();
    switch (fault) {
    case NoFault:
        break;
    case NoFileChosen:
        return tr("No dongle firmware file chosen.");
    case NotFound:
        return tr("%1 was not found.").arg(path);
    case NotAFile:
        return tr("%1 is a folder, not a dongle firmware file.").arg(path);
    case BadName:
        return tr("%1 is not a dongle firmware file: dongle firmware files are named "
                  "ravix_dongle_2...hex (second-generation dongle) or ravix_dongle_3...hex "
                  "(third generation), in small letters.")
            .arg(name);
    case WrongGeneration:
        // QString::arg replaces every copy of the lowest-numbered marker, so both %3 markers take
        // dongleGeneration. A generation 2 file on a generation 3 dongle reads "built for a
        // generation 2 dongle ... takes ravix_dongle_3...hex".
        return tr("%1 is built for a generation %2 dongle; the connected dongle is generation %3 "
                  "and takes ravix_dongle_%3...hex.")
            .arg(name)
            .arg(fileGeneration)
            .arg(dongleGeneration);
    case CannotRead:
        return tr("%1 cannot be read.").arg(name);
    case Empty:
        return tr("%1 is empty: it holds no firmware.").arg(name);
    case NotIntelHex:
        return tr("%1 is not an Intel HEX file: line %2 is not a HEX record.").arg(name).arg(line);
    case BadChecksum:
        return tr("%1 is damaged: the checksum of line %2 is wrong.").arg(name).arg(line);
    case UnknownRecordType:
        return tr("%1 is not a dongle firmware: line %2 holds a record type the dongle cannot "
                  "take.")
            .arg(name)
            .arg(line);
    case RecordAfterEnd:
        return tr("%1 is damaged: line %2 follows the end record.").arg(name).arg(line);
    case NoEndRecord:
        return tr("%1 is incomplete: it has no end record.").arg(name);
    case NoData:
        return tr("%1 holds no firmware data.").arg(name);
    case TooLarge:
        return tr("%1 does not fit the dongle: line %2 writes up to byte %3, the dongle's flash "
                  "holds %4 bytes.")
            .arg(name)
            .arg(line)
            .arg(imageEnd)
            .arg(flashBytes);
    }
    return QString();
}

DongleFileCheck checkDongleFile(const QString &path, int dongleType)
{
    DongleFileCheck check;
    check.path = path;
    check.dongleGeneration = dongleGeneration(dongleType);
    check.fileGeneration = hexFileGeneration(path);
    const QFileInfo info(path);
    // The path checks run in this order and only the first fault is kept. The generation
    // comparison is skipped when dongleGeneration is 0, so with no dongle open any well-named file
    // passes.
    if (path.trimmed().isEmpty()) {
        check.fault = DongleFileCheck::NoFileChosen;
    } else if (!info.exists()) {
        check.fault = DongleFileCheck::NotFound;
    } else if (!info.isFile()) {
        check.fault = DongleFileCheck::NotAFile;
    } else if (check.fileGeneration < 0) {
        check.fault = DongleFileCheck::BadName;
    } else if (check.dongleGeneration != 0 && check.fileGeneration != check.dongleGeneration) {
        check.fault = DongleFileCheck::WrongGeneration;
    }
    if (!check.ok())
        return check;

    // With no dongle open, the flash size comes from the dongle type of the file's own generation,
    // so the scan still has a limit.
    check.flashBytes = dongleFlashBytes(
        dongleType == DongleNone ? dongleTypeOfGeneration(check.fileGeneration) : dongleType);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        check.fault = DongleFileCheck::CannotRead;
        return check;
    }
    const IntelHexScan scan = scanIntelHex(file, check.flashBytes);
    check.fault = faultOfScan(scan.result);
    check.line = scan.line;
    check.imageEnd = scan.imageEnd;
    check.dataBytes = static_cast<int>(scan.dataBytes);
    // A file of well-formed records with no data bytes, such as one holding only its end record,
    // passes the scan but has nothing to write.
    if (check.ok() && scan.dataBytes == 0)
        check.fault = DongleFileCheck::NoData;
    return check;
}

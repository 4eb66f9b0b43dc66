#pragma once

#include <QCoreApplication>
#include <QString>

// A dongle firmware file checked as it is chosen, before the dongle is put
// into its bootloader: its name must be that of a firmware for the open
// dongle's generation, and its content an Intel HEX image (every record's
// checksum right, an end record) that fits the dongle's flash. What is wrong
// is told in a sentence that names the file.
class DongleFileCheck
{
    Q_DECLARE_TR_FUNCTIONS(DongleFileCheck)

public:
    enum Fault {
        NoFault,
        NoFileChosen,
        NotFound,
        NotAFile,
        BadName, // not ravix_dongle_<generation>...hex
        WrongGeneration, // built for another dongle generation
        CannotRead,
        Empty,
        NotIntelHex, // a line that is no Intel HEX record
        BadChecksum,
        UnknownRecordType,
        RecordAfterEnd,
        NoEndRecord, // the file is cut short
        NoData, // nothing to write
        TooLarge, // the image runs past the end of the flash
    };

    QString path;
    Fault fault = NoFault;
    int fileGeneration = -1; // from the name; -1 when it does not follow the rule
    int dongleGeneration = 0; // of the open dongle; 0 when none is open
    int line = 0; // the line of a record fault, from 1
    qint64 imageEnd = 0; // one past the highest address the image writes
    int dataBytes = 0; // bytes the data records carry
    int flashBytes = 0; // of the dongle the file is checked for

    bool ok() const { return fault == NoFault; }
    QString fileName() const;
    // What is wrong, naming the file; empty when nothing is.
    QString faultText() const;
};

// Checks the file at path for a dongle of dongleType (a DongleType). With no
// dongle open (DongleNone) the generation is not compared and the flash size
// is that of the generation the name gives.
DongleFileCheck checkDongleFile(const QString &path, int dongleType);

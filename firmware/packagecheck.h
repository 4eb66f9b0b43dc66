#pragma once

#include "firmware/rfp.h"

#include <QCoreApplication>
#include <QString>

// A firmware package file checked as it is chosen, before anything is sent:
// read with the package reader the upload uses, with what is wrong told in a
// sentence that names the file.
class PackageCheck
{
    Q_DECLARE_TR_FUNCTIONS(PackageCheck)

public:
    enum Fault {
        NoFault,
        NoFileChosen,
        NotFound,
        NotAFile, // a folder or a device
        CannotRead,
        Empty, // no bytes, or only blanks and line ends
        NotAPackage, // text, but no "[MCUID=n]" block
        BadRecord, // a record fails its checksum, or its length is wrong
        CutShort, // the last record runs past the end of the data
        NoFirmwareData, // blocks without a single record
    };

    QString path;
    Fault fault = NoFault;
    int loadResult = RFP::LoadOk; // what the package reader returned

    bool ok() const { return fault == NoFault; }
    // The file's name without its folder.
    QString fileName() const;
    // What is wrong, naming the file; empty when nothing is.
    QString faultText() const;
};

// Reads the package at path into package and checks it.
PackageCheck checkPackageFile(const QString &path, RFP &package);
PackageCheck checkPackageFile(const QString &path);

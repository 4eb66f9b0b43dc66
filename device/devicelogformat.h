#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Everything a TRX data dump records: the texts the window shows at the
// moment of the dump and the two editable masks packed into 11 bytes each.
struct DeviceLogData
{
    QDateTime timestamp; // written in local time
    QString revisionText; // the About tab's "Revision ..." label

    QString trxModel;
    QString trxSerial;
    QString trxVersion;
    QString trxMCU;
    QString trxCode;
    QString trxHWVersion;
    QString trxBootloader;

    QString dongleVersion;
    QString dongleHWVersion;
    QString dongleBootloaderVersion;

    QString addonVersion;

    QString deviceLabel;
    QString radioID;
    QString direction;
    QString radioMode;
    QString adaptiveHopping;
    QString enableRDM;
    QString outputPower24;
    QByteArray mask24; // bytes 0 to 10; missing bytes are written as 00
    QString outputPower58;
    QByteArray mask58;
    QString hopTable; // the view's plain text, one byte per line
};

// The dump file's exact bytes: UTF-8 without a byte-order mark, every line
// ended by CR LF.
QByteArray formatDeviceLog(const DeviceLogData &data);

// Eleven groups of two lower-case hex digits, each followed by one space.
QByteArray maskHexGroups(const QByteArray &maskBytes);

// The hop table's lines joined by commas.
QString hopTableOnOneLine(const QString &plainText);

// "trx_" + the serial text + ".txt": the name of a unit's dump.
QString deviceLogFileName(const QString &serialText);

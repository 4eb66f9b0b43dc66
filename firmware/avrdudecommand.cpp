#include "firmware/avrdudecommand.h"

#include "usbd/dongletype.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
const char *const toolName = "avrdude";
// Second generation: ATmega16 behind a USBasp-compatible bootloader.
const char *const v2Part = "m16";
const char *const v2Programmer = "usbasp";
const char *const v2Port = "usb";
constexpr int v2FlashBytes = 16 * 1024; // the ATmega16's flash
// Third generation: ATmega324P with a serial (STK500) bootloader.
const char *const v3Part = "m324p";
const char *const v3Programmer = "arduino";
const char *const v3BaudRate = "57600";
constexpr int v3FlashBytes = 32 * 1024; // the ATmega324P's flash
// Write the flash from an Intel HEX file.
const char *const flashWritePrefix = "flash:w:";
const char *const intelHexSuffix = ":i";
} // namespace

int hexFileGeneration(const QString &path)
{
    // Only the file's own name counts: a folder named after a dongle does not
    // make any file in it a dongle firmware, and "x.hex.bak" is no HEX file.
    static const QRegularExpression rule(QStringLiteral("ravix_dongle_([0-9]).*\\.hex\\z"));
    const QRegularExpressionMatch match = rule.match(QFileInfo(path).fileName());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int dongleGeneration(int dongleType)
{
    switch (dongleType) {
    case DongleV1Updater:
        return 1;
    case DongleV2:
        return 2;
    case DongleV3:
    case DongleV3Boot:
        return 3;
    default:
        return 0;
    }
}

int dongleFlashBytes(int dongleType)
{
    return dongleType == DongleV2 ? v2FlashBytes : v3FlashBytes;
}

QString avrdudeSerialPort(const QString &devicePath, int comPortNumber)
{
    if (!devicePath.isEmpty())
        return devicePath;
    return QStringLiteral("COM%1").arg(comPortNumber);
}

QStringList avrdudeArguments(int dongleType, const QString &hexPath, const QString &serialPort)
{
    const QString flashWrite
        = QLatin1String(flashWritePrefix) + hexPath + QLatin1String(intelHexSuffix);
    if (dongleType == DongleV2)
        return { QStringLiteral("-p"), v2Part, QStringLiteral("-c"), v2Programmer,
            QStringLiteral("-P"), v2Port, QStringLiteral("-U"), flashWrite };
    return { QStringLiteral("-p"), v3Part, QStringLiteral("-c"), v3Programmer, QStringLiteral("-b"),
        v3BaudRate, QStringLiteral("-P"), serialPort, QStringLiteral("-U"), flashWrite };
}

QString avrdudeCommandLine(int dongleType, const QString &hexPath, const QString &serialPort)
{
    const QString quotedFlashWrite = QLatin1String(flashWritePrefix) + QLatin1Char('"') + hexPath
        + QLatin1Char('"') + QLatin1String(intelHexSuffix);
    QStringList words = avrdudeArguments(dongleType, hexPath, serialPort);
    words.last() = quotedFlashWrite;
    words.prepend(QLatin1String(toolName));
    return words.join(QLatin1Char(' '));
}

QString avrdudeToolDirectory(const QString &startupDirectory)
{
    return startupDirectory + QLatin1String(toolName);
}

QString avrdudeProgram(const QString &toolDirectory)
{
    const QString bundled
        = QStandardPaths::findExecutable(QLatin1String(toolName), { toolDirectory });
    if (!bundled.isEmpty())
        return bundled;
    return QStandardPaths::findExecutable(QLatin1String(toolName));
}

/*
 * Formats the support dump from a DeviceLogData as UTF-8 lines ending in CRLF. The dump holds a
 * header with the date and program version, the unit's identity, the dongle's versions and the
 * add-on, then the settings, masks and hop table. Masks are written as fixed-width hex groups and
 * the hop table as one comma-separated line, so each field stays on a single line of the file.
 * Only the model and the label are escaped, as the texts that come from the unit.
 */
#include "device/devicelogformat.h"

#include "app/programversion.h"
#include "device/controltext.h"
#include "device/trxmask.h"
#include "device/trxtables.h"

#include <QRegularExpression>

namespace {

const char *const lineEnd = "\r\n";
const char *const dateFormat = "yyyy-MM-dd hh:mm:ss";
// The 5.8 GHz power list of a unit without that band.
const char *const noPowerText = "-";

// Every text line is UTF-8 with a CRLF ending; blank lines append lineEnd alone.
QByteArray line(const QString &text)
{
    return text.toUtf8() + lineEnd;
}

// The value followed by the MCU model name the signature text stands for.
QString withModelName(const QString &signatureText)
{
    return signatureText + QLatin1Char(' ') + ::getModelFromSignature(signatureText);
}

} // namespace

// Always writes kMaskBytes groups of two lower-case hex digits, each followed by a space. Bytes
// missing from a short or empty mask are written as 00, so a mask holding only 0x0A begins "0a 00
// ".
QByteArray maskHexGroups(const QByteArray &maskBytes)
{
    QByteArray groups;
    for (int k = 0; k < kMaskBytes; ++k) {
        const quint8 byte = k < maskBytes.size() ? quint8(maskBytes.at(k)) : 0;
        groups += QByteArray::number(byte, 16).rightJustified(2, '0') + ' ';
    }
    return groups;
}

QString hopTableOnOneLine(const QString &plainText)
{
    QString joined = plainText;
    // CRLF comes first in the alternation, so a Windows line end becomes one comma, not two:
    // "a\r\nb" becomes "a,b".
    joined.replace(QRegularExpression(QStringLiteral("\r\n|\n|\r")), QStringLiteral(","));
    return joined;
}

// The serial text is used as given: serial text 1234 gives trx_1234.txt.
QString deviceLogFileName(const QString &serialText)
{
    return QStringLiteral("trx_") + serialText + QStringLiteral(".txt");
}

QByteArray formatDeviceLog(const DeviceLogData &data)
{
    QByteArray out;
    out += line(QStringLiteral("Ravix Configurator TRX Data Dump"));
    out += line(QStringLiteral("Date: ") + data.timestamp.toString(QLatin1String(dateFormat)));
    out += line(QStringLiteral("Configurator ")
        + QStringLiteral("%1.%2 ").arg(ProgramVersion::major).arg(ProgramVersion::minor)
        + data.revisionText);
    out += lineEnd;
    // The model and the label come from the unit: a control character in them
    // must not reach whoever reads the file in a terminal.
    out += line(QStringLiteral("TRX Model:\t") + escapeControlCharacters(data.trxModel));
    out += line(QStringLiteral("TRX Serial:\t") + data.trxSerial);
    out += line(QStringLiteral("TRX FW:\t\t") + data.trxVersion);
    out += line(QStringLiteral("TRX MCU:\t") + withModelName(data.trxMCU));
    out += line(QStringLiteral("TRX Code:\t") + withModelName(data.trxCode));
    out += line(QStringLiteral("TRX HW:\t") + data.trxHWVersion);
    out += line(QStringLiteral("TRX BL:\t") + data.trxBootloader);
    out += lineEnd;
    out += line(QStringLiteral("Dongle FW:\t") + data.dongleVersion);
    out += line(QStringLiteral("Dongle HW:\t") + data.dongleHWVersion);
    out += line(QStringLiteral("Dongle BL:\t") + data.dongleBootloaderVersion);
    out += lineEnd;
    out += line(QStringLiteral("Addon Version:\t") + data.addonVersion);
    out += lineEnd;
    out += line(QStringLiteral("Device Label:\t") + escapeControlCharacters(data.deviceLabel));
    out += line(QStringLiteral("Device UID:\t 6E21") + data.radioID);
    out += line(QStringLiteral("Direction:\t") + data.direction);
    out += line(QStringLiteral("Tx Mode:\t") + data.radioMode);
    out += line(QStringLiteral("AFHSS:\t") + data.adaptiveHopping);
    out += line(QStringLiteral("Downstream RDM:\t") + data.enableRDM);
    out += line(QStringLiteral("2.4GHz Power:\t") + data.outputPower24);
    out += "2.4GHz Mask (Hex):\t" + maskHexGroups(data.mask24) + lineEnd;
    out += line(QStringLiteral("2.58Hz Power:\t") + data.outputPower58);
    // A unit without the 5.8 GHz band carries the no-power text as its power, and its mask is then
    // printed as - instead of hex groups.
    if (data.outputPower58 == QLatin1String(noPowerText))
        out += QByteArray("5.8GHz Mask (Hex):\t-") + lineEnd;
    else
        out += "5.8GHz Mask (Hex):\t" + maskHexGroups(data.mask58) + lineEnd;
    out += line(QStringLiteral("HopTable (Hex):\t") + hopTableOnOneLine(data.hopTable));
    return out;
}

/*
 * Writes a loaded unit's settings as profile file bytes and reads a profile file back for the
 * window's one-unit path. readFile caps what is read at MaxFileBytes. planForOneUnit runs parse,
 * then checkNoUnitNumber, then plan, in that order, and stops at the first error it meets.
 */
#include "device/profilefile.h"

#include <QFile>
#include <QJsonDocument>

namespace Profile {

namespace {
const char *const UnitNumberPlaceholder = "{n}";
} // namespace

QByteArray fileBytes(const TrxUnit &unit, int protocolVersion)
{
    QJsonObject profile = fromUnit(unit, protocolVersion);
    profile.insert(QLatin1String(FormatVersionField), FormatVersion);
    return QJsonDocument(profile).toJson(QJsonDocument::Indented);
}

Error planForOneUnit(
    const QByteArray &bytes, const TrxUnit &shown, int protocolVersion, Plan &result)
{
    QJsonObject profile;
    const Error error = parse(bytes, profile);
    if (error.isError())
        return error;
    const Error placeholder = checkNoUnitNumber(profile);
    if (placeholder.isError())
        return placeholder;
    // An empty template keeps the profile's own label, so unitNumber has nothing to fill and 0 is
    // never used.
    return plan(profile, shown, protocolVersion, QString(), 0, result);
}

Error checkNoUnitNumber(const QJsonObject &profile)
{
    // A label that is missing or not a string reads as empty here and passes the check.
    if (profile.value(QLatin1String(DeviceLabel))
            .toString()
            .contains(QLatin1String(UnitNumberPlaceholder)))
        return { QLatin1String(DeviceLabel),
            QStringLiteral("\"{n}\" numbers the units of a fleet and is filled in only "
                           "from ravix-cli apply --label TEMPLATE: give the label in full") };
    return {};
}

Error readFile(const QString &fileName, QByteArray &bytes)
{
    // bytes is emptied first, so after any error the caller holds nothing from an earlier read.
    bytes.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return { QString(),
            QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()) };
    // One byte more than allowed tells a larger file (or an endless device) apart.
    const QByteArray read = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return { QString(),
            QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()) };
    // With MaxFileBytes of 1 MiB, a file of 1048577 bytes or more reads as 1048577 bytes, is
    // refused, and the message names 1024 KiB.
    if (read.size() > MaxFileBytes)
        return { QString(),
            QStringLiteral("%1 is larger than %2 KiB: not a profile")
                .arg(fileName)
                .arg(MaxFileBytes / 1024) };
    bytes = read;
    return {};
}

} // namespace Profile

#include "device/profilefile.h"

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
    if (profile.value(QLatin1String(DeviceLabel))
            .toString()
            .contains(QLatin1String(UnitNumberPlaceholder)))
        return { QLatin1String(DeviceLabel),
            QStringLiteral("\"{n}\" numbers the units of a fleet and is filled in by "
                           "ravix-cli apply --label; here one unit is written: give the "
                           "label in full") };
    return plan(profile, shown, protocolVersion, QString(), 0, result);
}

} // namespace Profile

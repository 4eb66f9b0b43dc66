#pragma once

#include "device/devicelogformat.h"
#include "device/trxunit.h"

#include <QJsonObject>
#include <QString>

class Usbd;

// What `info` and `dump` tell about a loaded unit and the dongle.
namespace UnitReport {

constexpr int InfoSchemaVersion = 1;

// The dongle's versions as the window shows them.
QString dongleVersionText(const Usbd &usbd);
QString dongleBootloaderText(const Usbd &usbd);
QString dongleHardwareText(const Usbd &usbd);

// The `info --json` document (schema in docs/ravix-cli.md).
QJsonObject infoJson(const TrxUnit &unit, const Usbd &usbd);
// The readable `info` text.
QString infoText(const TrxUnit &unit, const Usbd &usbd);
// The support dump's content with the texts the window would show.
DeviceLogData deviceLogData(const TrxUnit &unit, const Usbd &usbd);

} // namespace UnitReport

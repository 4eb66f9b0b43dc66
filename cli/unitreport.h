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
// The `info --json` document as printed: indented, with DEL and C1 control
// characters in strings written as \u escapes as well (the JSON writer
// escapes only C0), so no text from the unit reaches the terminal raw.
QString infoJsonText(const TrxUnit &unit, const Usbd &usbd);
// The readable `info` text; control characters in texts from the unit escaped.
QString infoText(const TrxUnit &unit, const Usbd &usbd);
// The support dump's content with the texts the window would show.
DeviceLogData deviceLogData(const TrxUnit &unit, const Usbd &usbd);

} // namespace UnitReport

#pragma once

#include "device/trxunit.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A unit profile: the editable settings of a unit as JSON, so one unit's
// settings can be written to many. Every setting is optional; a setting the
// profile leaves out is left as the unit has it.
namespace Profile {

constexpr int FormatVersion = 1;

// Field names, in the order they are written and compared.
extern const char *const FormatVersionField;
extern const char *const Direction;
extern const char *const RadioMode;
extern const char *const AdaptiveHopping;
extern const char *const DownstreamRdm;
extern const char *const Enable58GHz;
extern const char *const Mask24;
extern const char *const OutputPower24;
extern const char *const Mask58;
extern const char *const OutputPower58;
extern const char *const DeviceLabel;
QStringList settingFields();

// The editable settings of a loaded unit; settings the unit lacks are left out.
QJsonObject fromUnit(const TrxUnit &unit, int protocolVersion);

// What applying a profile to one unit comes to.
struct Plan
{
    TrxUnit target; // the loaded unit with the profile's settings over it
    QList<int> items; // deploy items to write, in the window's order
};

struct Error
{
    QString field; // the offending field; empty for the file as a whole
    QString message;
    bool isError() const { return !message.isEmpty(); }
    QString text() const;
};

// Parses a profile file's bytes; checks the format and the fields' types and
// ranges that do not depend on a unit. A key given twice is refused. Powers
// are read as the shown text or as the index.
Error parse(const QByteArray &bytes, QJsonObject &profile);

// Whether a unit can keep the label: at most 32 Latin-1 characters, no control
// characters, no white space at either end. Errors name deviceLabel.
Error checkLabel(const QString &label);

// A label template with "{n}" replaced by the unit's number.
QString labelFromTemplate(const QString &labelTemplate, int unitNumber);

// Checks what does not depend on the unit: a template whose first label
// cannot be kept fits no unit.
Error checkLabelTemplate(const QString &labelTemplate);

// Checks the profile against the loaded unit and builds what to write.
// labelTemplate, when not empty, replaces the profile's label; "{n}" in it
// becomes unitNumber. Nothing is written here.
Error plan(const QJsonObject &profile, const TrxUnit &unit, int protocolVersion,
    const QString &labelTemplate, int unitNumber, Plan &result);

} // namespace Profile

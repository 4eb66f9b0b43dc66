#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file so that a failure never leaves it half written: the
// bytes go to a temporary file in the same folder, which replaces the old
// file only when every byte was written and the close succeeded. A path that
// names a device rather than a regular file (a terminal, /dev/null) is
// written directly, as a rename over it would replace the device.
// Returns an empty string on success, otherwise the reason of the failure.
QString saveFileContents(const QString &fileName, const QByteArray &bytes);

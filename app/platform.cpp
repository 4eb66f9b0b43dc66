#include "app/platform.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <usb.h>

#ifndef RAVIX_LIBUSB_VERSION
#error "RAVIX_LIBUSB_VERSION must name the libusb version found by the build"
#endif

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString logDirectoryFor(const QString &documentsFolder)
{
    const QString separator = QDir::separator();
    return documentsFolder + separator + QStringLiteral("ravix_log") + separator;
}

QString currentWorkingDirectory()
{
    const QString separator = QDir::separator();
    const QString current = QDir::currentPath();
    // The root directory already ends in a separator.
    return current.endsWith(separator) ? current : current + separator;
}

QString bannerEnvironmentValue(const char *name)
{
    return qEnvironmentVariable(name);
}

int windowsVersionCode()
{
    return 0;
}

LibusbVersion parseLibusbVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    int numbers[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        // Only the leading digits count, so "12-rc1" reads as 12.
        const QString &part = parts.at(i);
        int digits = 0;
        while (digits < part.size() && part.at(digits).isDigit())
            ++digits;
        numbers[i] = part.left(digits).toInt();
    }
    return LibusbVersion { numbers[0], numbers[1], numbers[2], numbers[3] };
}

LibusbVersion libusbVersion()
{
    return parseLibusbVersion(QStringLiteral(RAVIX_LIBUSB_VERSION));
}

void initUsbLibrary()
{
    usb_init();
}

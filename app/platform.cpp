/*
 * Reads the environment values that decide where the log folder goes, picks that folder and builds
 * paths that end in a separator. logBaseFolder prefers the documents folder and otherwise walks a
 * fixed list of candidates through ownedFolder, which creates each one and keeps it only if the
 * user owns it. The libusb version comes from a value fixed at build time, and the build stops
 * without it.
 */
#include "app/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <unistd.h>
#include <usb.h>

#ifndef RAVIX_LIBUSB_VERSION
#error "RAVIX_LIBUSB_VERSION must name the libusb version found by the build"
#endif

namespace {
const char *const ownFolderName = "ravix-configurator";

bool usableHome(const QString &home)
{
    // cleanPath turns forms such as "//" or "/." into "/", so these count as the root too.
    return !home.isEmpty() && QDir::cleanPath(home) != QLatin1String("/")
        && QFileInfo(home).isDir();
}

// A folder below base that exists (or is made) and belongs to the user.
QString ownedFolder(const QString &base, const QString &name, uint userId)
{
    // A relative base is refused so the folder never resolves against the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return QString();
    const QString folder = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (!QDir().mkpath(folder))
        return QString();
    const QFileInfo info(folder);
    // mkpath succeeds on a folder that already exists, so a folder made earlier by another user,
    // for instance in a shared temporary folder, is refused here.
    return info.isDir() && info.ownerId() == userId ? folder : QString();
}
} // namespace

FolderEnvironment currentFolderEnvironment()
{
    FolderEnvironment environment;
    environment.home = qEnvironmentVariable("HOME");
    environment.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    environment.stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    environment.cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    environment.temp = QDir::tempPath();
    environment.userId = ::getuid();
    return environment;
}

QString logBaseFolder(const FolderEnvironment &environment)
{
    const bool home = usableHome(environment.home);
    // Without a home the desktop's documents folder lies at the root.
    if (home && !environment.documents.isEmpty() && QFileInfo(environment.documents).isDir())
        return environment.documents;
    // Tried in this order. When the home is not usable its base is empty, so ownedFolder skips it.
    // The temporary entry carries the user id: userId 1000 gives "ravix-configurator-1000".
    const QString candidates[][2] = {
        { environment.stateHome, QLatin1String(ownFolderName) },
        { home ? environment.home : QString(),
            QStringLiteral(".local/state/") + QLatin1String(ownFolderName) },
        { environment.cacheHome, QLatin1String(ownFolderName) },
        { environment.temp,
            QLatin1String(ownFolderName) + QLatin1Char('-') + QString::number(environment.userId) },
    };
    for (const auto &candidate : candidates) {
        const QString folder = ownedFolder(candidate[0], candidate[1], environment.userId);
        if (!folder.isEmpty())
            return folder;
    }
    // Every candidate failed; logDirectoryFor then gives no log folder at all.
    return QString();
}

QString documentsFolder()
{
    return logBaseFolder(currentFolderEnvironment());
}

QString logDirectoryFor(const QString &documentsFolder)
{
    // No folder to be had: no log folder, rather than one at the root.
    if (documentsFolder.isEmpty())
        return QString();
    const QString separator = QDir::separator();
    // For example "/home/u/Documents" becomes "/home/u/Documents/ravix_log/".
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
    // Parts past the fourth are ignored and missing ones stay 0: "1.2" gives 1.2.0.0. An empty or
    // non-numeric part gives 0, because left(0) is empty and toInt of an empty string is 0.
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

/*
 * Carries out the steps that come before the dongle link and the window. prepareStartup() reads
 * the working directory and the log folder, creates the folder, scans the keywords, installs the
 * file sink when "log" was given and then writes the banner that currentBannerValues() gathers.
 * The keyword messages are printed during the scan, before any sink exists, while the banner is
 * written after it.
 */
#include "app/startup.h"

#include "app/logsink.h"
#include "app/programversion.h"

#include <QDebug>
#include <QDir>

namespace {
const char *const bannerRule = "***************************************"; // 39 asterisks
}

StartupKeywords scanKeywords(const QStringList &arguments)
{
    StartupKeywords keywords;
    // A keyword given twice sets its flag again and prints its line again; one argument can match
    // at most one keyword.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("debug")) {
            qDebug() << "Debug Mode";
            // debugMode and logToFile are ints set to 1 and simulate is a bool; a keyword that is
            // absent leaves its field at the struct's default.
            keywords.debugMode = 1;
        }
        if (argument == QLatin1String("log")) {
            qDebug() << "Log to file";
            keywords.logToFile = 1;
        }
        if (argument == QLatin1String("simulate")) {
            qDebug() << "Simulate Mode";
            keywords.simulate = true;
        }
    }
    return keywords;
}

BannerValues currentBannerValues(const QString &workingDirectory)
{
    BannerValues values;
    // Taken when the values are gathered, so the banner shows this moment rather than the
    // process's own start time.
    values.started = QDateTime::currentDateTime();
    values.workingDirectory = workingDirectory;
    values.architecture = bannerEnvironmentValue("PROCESSOR_ARCHITECTURE");
    values.architeW6432 = bannerEnvironmentValue("PROCESSOR_ARCHITEW6432");
    values.identifier = bannerEnvironmentValue("PROCESSOR_IDENTIFIER");
    values.windowsVersion = windowsVersionCode();
    values.libusb = libusbVersion();
    return values;
}

void writeBanner(const BannerValues &values)
{
    // Blank lines before the first rule set this banner apart from whatever was written before it.
    qDebug() << "\r\n\r\n";
    qDebug() << bannerRule;
    qDebug() << "Program starting:"
             << values.started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    qDebug() << "Configurator Version" << ProgramVersion::major << ProgramVersion::minor
             << "Revision" << ProgramVersion::revision;
    qDebug() << "Working directory:" << values.workingDirectory;
    // noquote() prints these environment strings without quotes; the other QString lines keep
    // qDebug's quoting.
    qDebug().noquote() << "Architecture:" << values.architecture;
    qDebug().noquote() << "ArchiteW6432:" << values.architeW6432;
    qDebug().noquote() << "Identifier:" << values.identifier;
    qDebug() << "Win Version:" << values.windowsVersion;
    qDebug() << "LibUSB DLL:" << values.libusb.major << values.libusb.minor << values.libusb.micro
             << values.libusb.nano;
    qDebug() << bannerRule;
}

StartupSettings prepareStartup(const QStringList &arguments, const QString &documentsFolder)
{
    StartupSettings settings;
    settings.workingDirectory = currentWorkingDirectory();
    settings.logDirectory = logDirectoryFor(documentsFolder);
    // The result of mkpath is not checked, and the path is returned in settings either way.
    QDir().mkpath(settings.logDirectory);
    settings.keywords = scanKeywords(arguments);
    // Installed only after the scan, so "Debug Mode" and "Log to file" never
    // reach the file whatever the order of the keywords.
    if (settings.keywords.logToFile)
        installLogSink(settings.logDirectory);
    writeBanner(currentBannerValues(settings.workingDirectory));
    return settings;
}

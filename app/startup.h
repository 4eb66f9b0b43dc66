#pragma once

#include "app/platform.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The start-up steps that come before the dongle link and the window exist:
// folders, command-line keywords, the optional log file and the banner.

struct StartupKeywords
{
    int debugMode = 0;
    int logToFile = 0;
    bool simulate = false; // the simulated dongle and unit instead of the hardware
};

// Compares every argument (program name excluded), case-sensitively and as a
// whole word, with "debug", "log" and "simulate", writing "Debug Mode", "Log
// to file" or "Simulate Mode" for each match in argument order. Other
// arguments are ignored.
StartupKeywords scanKeywords(const QStringList &arguments);

struct BannerValues
{
    QDateTime started;
    QString workingDirectory;
    QString architecture;
    QString architeW6432;
    QString identifier;
    int windowsVersion = 0;
    LibusbVersion libusb;
};

// The banner's values as this machine has them right now.
BannerValues currentBannerValues(const QString &workingDirectory);

// Writes the start-up banner, one debug message per line.
void writeBanner(const BannerValues &values);

struct StartupSettings
{
    QString workingDirectory;
    QString logDirectory;
    StartupKeywords keywords;
};

// Runs the start-up steps up to the banner: the working directory, the log
// folder under documentsFolder (created with its parents; a failure is
// ignored), the keywords, the log file when "log" was given, and the banner.
StartupSettings prepareStartup(const QStringList &arguments, const QString &documentsFolder);

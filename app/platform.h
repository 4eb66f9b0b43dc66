#pragma once

#include <QString>

// The places where the program meets its operating system, one small function
// each, so the start-up code reads the same on every platform.

// What decides where the log folder goes.
struct FolderEnvironment
{
    QString home; // $HOME
    QString documents; // the desktop's documents folder
    QString stateHome; // $XDG_STATE_HOME
    QString cacheHome; // $XDG_CACHE_HOME
    QString temp; // the temporary folder
    uint userId = 0;
};

FolderEnvironment currentFolderEnvironment();

// The folder the log folder goes into: the user's documents folder when there
// is a home with one; otherwise a folder the user owns, never the root: below
// $XDG_STATE_HOME, ~/.local/state, $XDG_CACHE_HOME, or a folder of the user's
// own in the temporary folder. Empty when none can be had.
QString logBaseFolder(const FolderEnvironment &environment);

// logBaseFolder for this process: the documents folder as a rule.
QString documentsFolder();

// The log folder inside documentsFolder: "ravix_log" between separators, so
// file names can be appended directly.
QString logDirectoryFor(const QString &documentsFolder);

// The process's current directory, ending in one separator.
QString currentWorkingDirectory();

// An environment variable for the start-up banner; empty when unset.
QString bannerEnvironmentValue(const char *name);

// The operating system's version code written in the banner (Windows only; 0 elsewhere).
int windowsVersionCode();

struct LibusbVersion
{
    int major = 0;
    int minor = 0;
    int micro = 0;
    int nano = 0;
};

// Reads "major.minor.micro[.nano]"; missing or unreadable parts are 0.
LibusbVersion parseLibusbVersion(const QString &text);

// The libusb 0.1 version the program was built against (libusb 0.1 cannot report its own).
LibusbVersion libusbVersion();

// libusb's global initialisation, once before the dongle link is created.
void initUsbLibrary();

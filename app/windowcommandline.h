#pragma once

#include <QString>
#include <QStringList>

// The window's command line: the keywords, or a request for the usage or the
// version, or an unknown word, which is refused before any window opens.
struct WindowCommandLine
{
    enum Action { Run, ShowHelp, ShowVersion, UsageError };

    Action action = Run;
    QString error; // the usage error, one sentence naming the word
};

// Exit status of a usage error.
constexpr int WindowUsageErrorStatus = 2;

// Parses the arguments after the program name, once the toolkit has taken
// its own options (-platform, -style, ...) out. --help, -h and --version win
// over everything else.
WindowCommandLine parseWindowCommandLine(const QStringList &arguments);

// Whether the arguments ask for the usage or the version: answered before
// the toolkit starts, so they need no display.
bool asksForHelpOrVersion(const QStringList &arguments);

QString windowUsageText();
// "ravix-configurator 4.0 (revision 770)".
QString windowVersionText();
// The usage error's line and where to find the right words.
QString windowUsageErrorText(const QString &error);

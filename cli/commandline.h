#pragma once

#include <QString>
#include <QStringList>

// ravix-cli's words: which command, its file, its options; or a request for
// help or the version; or a usage error naming the offending word.
struct CommandLine
{
    enum Action { Run, ShowHelp, ShowVersion, UsageError };

    Action action = Run;
    QString command; // the command to run, or whose help to show (empty: the tool's)
    QString file; // the command's operand: a file, or the serial number of history
    bool json = false;
    bool csv = false;
    bool fleet = false;
    bool hasLabel = false;
    QString labelTemplate;
    QString error; // the usage error, one sentence naming the word
};

// The global options, taken out of the arguments before the command is parsed.
struct GlobalOptions
{
    bool simulate = false;
    bool log = false;
};

// Takes --simulate and --log out of arguments (program name excluded), where
// they stand before "--": after it every word is an operand, so a file named
// "--log" stays a file.
GlobalOptions takeGlobalOptions(QStringList &arguments);

// Parses the arguments after the program name; the global options --simulate,
// --log and the inventory's are already taken out.
CommandLine parseCommandLine(const QStringList &arguments);

// The tool's help and a command's (for an unknown command the tool's).
QString toolHelp();
QString commandHelp(const QString &command);
// "ravix-cli 4.0 (revision 770)".
QString versionText();
// What follows a usage error: where to find the right words.
QString usageHint(const QString &command);

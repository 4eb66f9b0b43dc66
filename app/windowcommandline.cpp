/*
 * Reads the window program's arguments in three passes. A help word anywhere wins, then a version
 * word, then any word outside the four keywords becomes a usage error naming the first such word;
 * otherwise the action stays Run. The text helpers build the help, version and error messages for
 * those outcomes.
 */
#include "app/windowcommandline.h"

#include "app/programversion.h"

namespace {

const char *const Program = "ravix-configurator";

bool isHelp(const QString &word)
{
    return word == QLatin1String("--help") || word == QLatin1String("-h");
}

bool isVersion(const QString &word)
{
    return word == QLatin1String("--version");
}

} // namespace

WindowCommandLine parseWindowCommandLine(const QStringList &arguments)
{
    WindowCommandLine line;
    // This pass runs on its own before the version pass, so "simulate --version -h" gives help
    // even though --version comes first.
    for (const QString &word : arguments)
        if (isHelp(word)) {
            line.action = WindowCommandLine::ShowHelp;
            return line;
        }
    for (const QString &word : arguments)
        if (isVersion(word)) {
            line.action = WindowCommandLine::ShowVersion;
            return line;
        }
    // The list is built once, on the first call. Matching is exact and case-sensitive, so "Debug"
    // or "debug=1" is refused.
    static const QStringList keywords { QStringLiteral("debug"), QStringLiteral("log"),
        QStringLiteral("simulate"), QStringLiteral("verbose") };
    // Only the first unknown word is reported, and an empty string argument counts as an unknown
    // keyword.
    for (const QString &word : arguments)
        if (!keywords.contains(word)) {
            line.action = WindowCommandLine::UsageError;
            // Example: "-x" gives "unknown option '-x'" and "foo" gives "unknown keyword 'foo'".
            line.error = word.startsWith(QLatin1Char('-'))
                ? QStringLiteral("unknown option '%1'").arg(word)
                : QStringLiteral("unknown keyword '%1'").arg(word);
            return line;
        }
    // An empty argument list reaches this point and runs with no keywords.
    return line;
}

bool asksForHelpOrVersion(const QStringList &arguments)
{
    // Checks the same words as the first two passes of parseWindowCommandLine(), in a single loop,
    // since only a yes or no is needed.
    for (const QString &word : arguments)
        if (isHelp(word) || isVersion(word))
            return true;
    return false;
}

QString windowUsageText()
{
    return QStringLiteral(
        "Usage: ravix-configurator [debug] [log] [simulate] [verbose]\n"
        "       ravix-configurator --help | --version\n"
        "Configures and updates Ravix units through a Ravix USB dongle, in a window.\n"
        "\n"
        "Keywords:\n"
        "  debug         add the Debug tab (single unit commands, raw packets)\n"
        "  log           append diagnostics to ravix-log.txt in the log folder\n"
        "  simulate      run on a built-in simulated dongle and unit, no hardware\n"
        "  verbose       show the diagnostic lines on the terminal too\n"
        "\n"
        "Options:\n"
        "  -h, --help    show this help\n"
        "  --version     show the program's version\n"
        "\n"
        "The toolkit's own options (-platform, -style, ...) are accepted as well.\n"
        "The dongle's serial port can be named by RAVIX_DONGLE_PORT.\n");
}

QString windowVersionText()
{
    return QStringLiteral("%1 %2.%3 (revision %4)\n")
        .arg(QLatin1String(Program))
        .arg(ProgramVersion::major)
        .arg(ProgramVersion::minor)
        .arg(ProgramVersion::revision);
}

QString windowUsageErrorText(const QString &error)
{
    // %1 appears twice and takes the program name both times: "unknown keyword 'foo'" gives
    // "ravix-configurator: unknown keyword 'foo'" and then "Try 'ravix-configurator --help'.".
    return QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QLatin1String(Program), error);
}

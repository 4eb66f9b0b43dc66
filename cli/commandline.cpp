/*
 * Turns ravix-cli's arguments into a CommandLine and builds the help, version and hint texts, all
 * from one static table of command specs. Because findCommand, the help printers and the parser
 * read the same table, a command's name, operand, options and texts are changed in one place. The
 * global options are expected to be removed by takeGlobalOptions before parseCommandLine runs:
 * left in place, "--simulate" as the first word would be reported as an unknown option.
 * parseCommandLine yields a Run request, a help or version request, or a usage error naming the
 * offending word, which usageHint then follows.
 */
#include "cli/commandline.h"

#include "app/programversion.h"

namespace {

// Used only by versionText; the help texts spell the program name out themselves.
const char *const Program = "ravix-cli";

// One row of the command table; the const char pointers refer to string literals, so the row can
// be copied freely.
struct CommandSpec
{
    const char *name;
    const char *operand; // the file the command takes, or null
    // parseCommandLine matches the part of an option word before '=' against this list, so an
    // option missing here is refused for this command with "is not an option of".
    QStringList options; // flags; "--label" takes a value
    const char *synopsis;
    const char *summary; // one line for the tool's help
    // Printed by commandHelp after the usage line; each text ends in a newline, so nothing needs
    // to be added after it.
    const char *description;
};

// The table is a function-local static, built on the first call and kept for the program's
// lifetime, so findCommand can return pointers into it that stay valid.
const QList<CommandSpec> &commands()
{
    // The order of the rows is the order of the Commands list in toolHelp.
    static const QList<CommandSpec> specs {
        { "info", nullptr, { "--json" }, "info [--json]", "the dongle's and the unit's state",
            "Shows the dongle's versions and the unit's identity, capabilities, settings,\n"
            "masked frequencies and hop table. --json prints one JSON document instead\n"
            "(schema \"ravix-cli-info\", described in info-json.md with the JSON Schema\n"
            "ravix-cli-info.schema.json, installed in /usr/share/doc/ravix-common).\n" },
        { "save-profile", "FILE", {}, "save-profile FILE", "save the unit's settings as a profile",
            "Writes the unit's editable settings to FILE as a JSON profile. An existing\n"
            "FILE is replaced only when the whole profile was written.\n" },
        { "apply", "FILE", { "--label", "--fleet" }, "apply FILE [--label TEMPLATE] [--fleet]",
            "write, store and verify a profile",
            "Writes the profile FILE to the unit, stores it and reads the unit back to\n"
            "compare every field. --label TEMPLATE replaces the profile's label; {n} in\n"
            "it becomes the unit's number in a fleet. --fleet treats one unit after\n"
            "another until Ctrl-C and ends with a summary.\n" },
        { "flash", "PACKAGE", { "--fleet" }, "flash PACKAGE [--fleet]",
            "upload unit firmware from a package",
            "Uploads the unit firmware in PACKAGE (*.rfp) through the unit's bootloader.\n"
            "A unit that can reboot itself is rebooted; otherwise switch it on when asked.\n"
            "--fleet flashes one unit after another until Ctrl-C and ends with a summary.\n" },
        { "dump", "FILE", {}, "dump FILE", "write the unit's support dump",
            "Writes the support dump of the unit to FILE, in the window's format. An\n"
            "existing FILE is replaced only when the whole dump was written.\n" },
        { "inventory", nullptr, { "--json", "--csv" }, "inventory [--json | --csv]",
            "list every unit in the inventory",
            "Lists every unit the window and the tool have loaded: serial, model,\n"
            "firmware, label, first and last seen, times seen and how its last store\n"
            "ended. --csv and --json print the same columns as CSV or JSON. Needs no\n"
            "dongle.\n" },
        { "history", "SERIAL", { "--json" }, "history SERIAL [--json]", "show one unit's history",
            "Lists what happened to the unit SERIAL, oldest first: loads, stores with\n"
            "the settings they changed (old -> new), firmware updates and factory\n"
            "defaults. Needs no dongle.\n" },
    };
    return specs;
}

// A linear, case-sensitive search by exact name; "Info", an empty word or an option word gives
// null.
const CommandSpec *findCommand(const QString &name)
{
    for (const CommandSpec &spec : commands())
        if (name == QLatin1String(spec.name))
            return &spec;
    return nullptr;
}

// Wraps a word in single quotes for error messages, e.g. --foo becomes '--foo'.
QString quoted(const QString &word)
{
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

// Only action, command and error are set; every other field keeps its default. An empty command
// makes usageHint point at the tool's help.
CommandLine usageError(const QString &command, const QString &message)
{
    CommandLine line;
    line.action = CommandLine::UsageError;
    line.command = command;
    line.error = message;
    return line;
}

// A lone "-" is not an option, so it is taken as an operand such as a file name; "-h" and "--" are
// options.
bool isOption(const QString &word)
{
    return word.size() > 1 && word.startsWith(QLatin1Char('-'));
}

} // namespace

QString toolHelp()
{
    QString text = QStringLiteral("Usage: ravix-cli [--simulate] [--log] [--inventory PATH | "
                                  "--no-inventory] COMMAND [ARGUMENTS]\n"
                                  "       ravix-cli COMMAND --help | --help | --version\n"
                                  "Configures and updates Ravix units through a Ravix USB dongle.\n"
                                  "\n"
                                  "Commands:\n");
    // Each command's synopsis, then what it does, in one column.
    constexpr int SynopsisWidth = 40;
    // A field width of -40 left-aligns each synopsis and pads it to 40 characters: "info [--json]"
    // (13 characters) is followed by 27 spaces and then its summary. A longer synopsis is not cut;
    // it pushes its summary to the right.
    for (const CommandSpec &spec : commands())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(spec.synopsis), -SynopsisWidth)
                    .arg(QLatin1String(spec.summary));
    text
        += QStringLiteral("\n"
                          "Options:\n"
                          "  --simulate    run on the built-in simulated dongle and unit\n"
                          "  --log         append diagnostics to ravix-log.txt in the log folder\n"
                          "  --inventory PATH  record units in PATH instead of\n"
                          "                $XDG_DATA_HOME/ravix/inventory.sqlite\n"
                          "  --no-inventory  record nothing\n"
                          "  -h, --help    show this help, or a command's with COMMAND --help\n"
                          "  --version     show the program's version\n"
                          "\n"
                          "Exit status: 0 done, 1 failed, 2 written but read back different,\n"
                          "3 usage error, 4 unusable profile, label or package (nothing written).\n"
                          "The dongle's serial port can be named by RAVIX_DONGLE_PORT.\n");
    return text;
}

// An unknown or empty command falls back to the whole tool's help rather than failing.
QString commandHelp(const QString &command)
{
    const CommandSpec *spec = findCommand(command);
    if (!spec)
        return toolHelp();
    return QStringLiteral("Usage: ravix-cli [--simulate] [--log] %1\n\n%2")
        .arg(QLatin1String(spec->synopsis), QLatin1String(spec->description));
}

QString versionText()
{
    return QStringLiteral("%1 %2.%3 (revision %4)\n")
        .arg(QLatin1String(Program))
        .arg(ProgramVersion::major)
        .arg(ProgramVersion::minor)
        .arg(ProgramVersion::revision);
}

// Only a known command gets a pointer to its own help; an empty or unknown one gets the tool's.
QString usageHint(const QString &command)
{
    if (findCommand(command))
        return QStringLiteral("Try 'ravix-cli %1 --help'.\n").arg(command);
    return QStringLiteral("Try 'ravix-cli --help'.\n");
}

GlobalOptions takeGlobalOptions(QStringList &arguments)
{
    GlobalOptions options;
    // end is the index of the first "--", or the list's size when there is none. Words at or after
    // it are kept as they are: ["apply", "--", "--log"] has end 1, so "--log" stays as an operand.
    // The "--" itself is kept too, so parseCommandLine still sees where the options end.
    const int end = arguments.contains(QLatin1String("--"))
        ? int(arguments.indexOf(QLatin1String("--")))
        : int(arguments.size());
    QStringList taken;
    for (int k = 0; k < arguments.size(); ++k) {
        const QString &word = arguments.at(k);
        // Every occurrence before "--" is removed; a repeated flag just sets its option again.
        if (k < end && word == QLatin1String("--simulate"))
            options.simulate = true;
        else if (k < end && word == QLatin1String("--log"))
            options.log = true;
        else
            taken.append(word);
    }
    // The list is replaced in place, so the caller's arguments now hold only what parseCommandLine
    // should see.
    arguments = taken;
    return options;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    // Help and version win over everything else before "--".
    const int end = arguments.contains(QLatin1String("--"))
        ? int(arguments.indexOf(QLatin1String("--")))
        : int(arguments.size());
    const QStringList words = arguments.mid(0, end);
    // A help flag anywhere before "--" wins even over an unknown command or a bad option: "apply
    // --bogus --help" shows apply's help.
    if (words.contains(QLatin1String("--help")) || words.contains(QLatin1String("-h"))) {
        CommandLine line;
        line.action = CommandLine::ShowHelp;
        // The command is only set when the first word names one; otherwise the tool's help is
        // shown.
        if (!words.isEmpty() && findCommand(words.first()))
            line.command = words.first();
        return line;
    }
    if (words.contains(QLatin1String("--version"))) {
        CommandLine line;
        line.action = CommandLine::ShowVersion;
        return line;
    }

    // Reached only without help or version flags, so an empty argument list is a usage error.
    if (arguments.isEmpty())
        return usageError(QString(), QStringLiteral("no command given"));
    const QString command = arguments.first();
    const CommandSpec *spec = findCommand(command);
    // An unknown first word is reported as an option or as a command depending on its shape;
    // ["--"] gives "unknown option '--'". The command stays empty in either case.
    if (!spec) {
        if (isOption(command))
            return usageError(QString(), QStringLiteral("unknown option %1").arg(quoted(command)));
        return usageError(QString(), QStringLiteral("unknown command %1").arg(quoted(command)));
    }

    CommandLine line;
    line.command = command;
    QStringList operands;
    bool optionsEnded = false;
    for (int k = 1; k < arguments.size(); ++k) {
        const QString &word = arguments.at(k);
        // After "--" every word, "-x" included, is an operand; before it, a word that is not
        // option-shaped is one too.
        if (optionsEnded || !isOption(word)) {
            operands.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // The name is the part before the first '=': "--label=x" gives "--label", and "--json"
        // stays itself.
        const QString name = word.section(QLatin1Char('='), 0, 0);
        if (!spec->options.contains(name))
            return usageError(command,
                QStringLiteral("%1 is not an option of %2").arg(quoted(name), quoted(command)));
        if (name == QLatin1String("--label")) {
            // Both "--label=T" and "--label T" are accepted. section(…, 1) keeps everything after
            // the first '=', so "--label=a=b" gives "a=b". In the spaced form the next word is
            // taken even if it starts with '-'.
            if (word.contains(QLatin1Char('='))) {
                line.labelTemplate = word.section(QLatin1Char('='), 1);
            } else if (k + 1 < arguments.size()) {
                line.labelTemplate = arguments.at(++k);
            } else {
                return usageError(command, QStringLiteral("'--label' needs a TEMPLATE"));
            }
            // "--label=" or an empty next word is refused like a missing template.
            if (line.labelTemplate.isEmpty())
                return usageError(command, QStringLiteral("'--label' needs a TEMPLATE"));
            // A repeated --label overwrites the template, so the last one wins.
            line.hasLabel = true;
        } else if (word.contains(QLatin1Char('='))) {
            return usageError(command, QStringLiteral("%1 takes no value").arg(quoted(name)));
        } else if (name == QLatin1String("--json")) {
            line.json = true;
        } else if (name == QLatin1String("--csv")) {
            line.csv = true;
        } else if (name == QLatin1String("--fleet")) {
            line.fleet = true;
        }
    }

    // Checked after the loop so the order of the flags does not matter; repeating one flag is
    // allowed.
    if (line.json && line.csv)
        return usageError(command, QStringLiteral("'--json' and '--csv' exclude each other"));

    // A command takes either no operand or exactly one. With a surplus, the first extra word is
    // named: "info x" gives "unexpected argument 'x'". With one missing, "apply" alone gives
    // "'apply' needs FILE".
    const int wanted = spec->operand ? 1 : 0;
    if (operands.size() > wanted)
        return usageError(
            command, QStringLiteral("unexpected argument %1").arg(quoted(operands.at(wanted))));
    if (operands.size() < wanted)
        return usageError(command,
            QStringLiteral("%1 needs %2").arg(quoted(command), QLatin1String(spec->operand)));
    if (wanted)
        line.file = operands.first();
    return line;
}

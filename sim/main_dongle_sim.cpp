// ravix-dongle-sim: the simulated third-generation dongle, with its unit and
// bootloaders, served on a pseudo-terminal for the real serial layer.
#include "sim/ptydonglecontrol.h"
#include "sim/ptydongleserver.h"
#include "sim/simrig.h"
#include "sim/simserialline.h"
#include "usbd/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The unit's and the dongle's own logs would grow for as long as the
// simulator runs; only their newest entries are kept.
constexpr int RequestLogKept = 256;
constexpr int PacketLogKept = 1024;

// The self-pipe for the stop signals: the handler writes its write end, and server.serve watches
// its read end.
int stopPipe[2] = { -1, -1 };

// Only write(), which may be called from a signal handler; the pipe is non-blocking, so a full
// pipe drops the byte instead of hanging the handler.
void requestStop(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
}

bool installStopSignals()
{
    // Close-on-exec keeps both ends out of any program this one starts.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A closed standard output must not kill the simulator; reading a
    // terminal from the background fails instead of stopping it.
    return sigaction(SIGINT, &stop, nullptr) == 0 && sigaction(SIGTERM, &stop, nullptr) == 0
        && sigaction(SIGPIPE, &ignore, nullptr) == 0 && sigaction(SIGTTIN, &ignore, nullptr) == 0;
}

// Flushed after each line, so a program reading standard output through a pipe sees the device
// path and each control answer at once.
void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Exit code 2 for each bad option or start-up failure, so callers can tell it from a normal end.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "ravix-dongle-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// An unset option without a default has an empty value, which toInt rejects, so callers check
// isSet first unless the option has a default.
int intValue(const QCommandLineParser &parser, const QString &name, int low, int high)
{
    bool valid = false;
    const int value = parser.value(name).toInt(&valid);
    if (!valid || value < low || value > high)
        fail(
            QStringLiteral("--%1 takes a whole number from %2 to %3").arg(name).arg(low).arg(high));
    return value;
}

SimUnitModel unitModel(const QCommandLineParser &parser)
{
    const QString kind = parser.value(QStringLiteral("model"));
    if (kind != QLatin1String("full") && kind != QLatin1String("legacy"))
        fail(QStringLiteral("--model is full or legacy"));
    const bool legacy = kind == QLatin1String("legacy");
    const bool protocolSet = parser.isSet(QStringLiteral("protocol"));
    // Without --protocol the full model gets 2 and the legacy model keeps its own protocol;
    // "--model legacy --protocol 1" gives the legacy model with protocol 1.
    const int protocol = protocolSet ? intValue(parser, QStringLiteral("protocol"), 0, 2) : 2;

    SimUnitModel model = legacy ? SimUnitModel::legacy() : SimUnitModel::full(protocol);
    if (protocolSet)
        model.protocol = protocol;
    if (parser.isSet(QStringLiteral("bands"))) {
        const QString bands = parser.value(QStringLiteral("bands"));
        if (bands != QLatin1String("dual") && bands != QLatin1String("2.4"))
            fail(QStringLiteral("--bands is dual or 2.4"));
        const bool dual = bands == QLatin1String("dual");
        // "dual" gives the 5.8 GHz band, and its enable setting only on the full model; "2.4" also
        // clears enable58 and renames a full unit, while a legacy unit keeps its name.
        model.has58GHz = dual;
        model.hasEnable58Setting = dual && !legacy;
        if (!dual) {
            model.settings.enable58 = 0;
            if (!legacy)
                model.modelName = "K8X Single Band";
        }
    }
    if (parser.isSet(QStringLiteral("boot-window-ms")))
        model.bootWindowMs = intValue(parser, QStringLiteral("boot-window-ms"), -1, 600000);
    return model;
}

void setDongleFirmware(SimDongle &dongle, const QString &text)
{
    // All three parts must be digits separated by dots; "3.4.120" gives major 3, minor 4, build
    // 120.
    static const QRegularExpression version(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch match = version.match(text);
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    const int build = match.captured(3).toInt();
    // The captures are read before the match is checked, but an empty capture gives 0 and the
    // check ends the program first.
    if (!match.hasMatch() || major > 255 || minor > 255 || build > 65535)
        fail(QStringLiteral("--dongle-firmware takes MAJOR.MINOR.BUILD, e.g. 3.4.120"));
    dongle.setFirmwareVersion(major, minor, build);
}

void addOptions(QCommandLineParser &parser)
{
    // model, dongle-firmware and dmx-ready-latency-ms carry default values, so their values are
    // read without isSet.
    parser.addOptions({
        { QStringLiteral("protocol"),
            QStringLiteral("The unit's command protocol: 0, 1 or 2 (default: 2, legacy model 0)."),
            QStringLiteral("N") },
        { QStringLiteral("model"),
            QStringLiteral("The unit: full (every capability, dual band) or legacy (an older "
                           "2.4 GHz unit with bootloader protocol 1). Default full."),
            QStringLiteral("KIND"), QStringLiteral("full") },
        { QStringLiteral("bands"),
            QStringLiteral("The unit's radio bands: dual or 2.4 (default: the model's)."),
            QStringLiteral("BANDS") },
        { QStringLiteral("dongle-firmware"),
            QStringLiteral("The firmware version the dongle reports (default 3.4.120)."),
            QStringLiteral("MAJOR.MINOR.BUILD"), QStringLiteral("3.4.120") },
        { QStringLiteral("dongle-bootloader"),
            QStringLiteral("The dongle runs its own bootloader instead of its firmware.") },
        { QStringLiteral("no-unit"),
            QStringLiteral("No unit is cabled to the dongle (\"cable\" joins it later).") },
        { QStringLiteral("silent-unit"), QStringLiteral("Fault: the unit sends nothing at all.") },
        { QStringLiteral("bad-checksums"),
            QStringLiteral("Fault: the unit's first N replies carry a wrong checksum."),
            QStringLiteral("N") },
        { QStringLiteral("unplug-after"),
            QStringLiteral("Fault: the dongle is unplugged after SECONDS (the pseudo-terminal "
                           "closes, the program sees a hang-up)."),
            QStringLiteral("SECONDS") },
        { QStringLiteral("boot-window-ms"),
            QStringLiteral("How long the unit's bootloader waits after power-on before its "
                           "application starts (default 2000; -1 forever)."),
            QStringLiteral("MS") },
        { QStringLiteral("dmx-ready-latency-ms"),
            QStringLiteral("Time from an input swap until the dongle's input frame is ready "
                           "(default 0)."),
            QStringLiteral("MS"), QStringLiteral("0") },
        { QStringLiteral("link"),
            QStringLiteral("Keep a symbolic link at PATH pointing at the current pseudo-terminal, "
                           "so RAVIX_DONGLE_PORT=PATH finds the dongle again after a re-plug."),
            QStringLiteral("PATH") },
        { QStringLiteral("any-baud-rate"),
            QStringLiteral("Read bytes at any line speed (the dongle itself reads only 57600 "
                           "baud).") },
        { QStringLiteral("line"),
            QStringLiteral("The dongle's serial line: timing or a fault, as SETTING (repeatable; "
                           "see the line model below), e.g. --line \"latency-timer 16\" "
                           "--line \"late 30 2 150\"."),
            QStringLiteral("SETTING") },
        { QStringLiteral("ftdi"),
            QStringLiteral("Shorthand for a real USB-serial line: paced at 57600 baud with a "
                           "latency timer of MS (1 or 16)."),
            QStringLiteral("MS") },
        { QStringLiteral("hang-dongle-after"),
            QStringLiteral("Fault: the dongle's firmware hangs after N requests (the port stays "
                           "open, nothing answers until unplug and plug)."),
            QStringLiteral("N") },
        { QStringLiteral("reset-on-dtr"),
            QStringLiteral("The dongle restarts whenever DTR changes (as boards programmed with "
                           "avrdude's arduino programmer often do) and answers nothing for MS "
                           "while it boots."),
            QStringLiteral("MS") },
        { QStringLiteral("no-control"),
            QStringLiteral("Ignore standard input: serve until SIGINT or SIGTERM only.") },
    });
}

// The first output line it promises is printed by main right after the terminal is opened.
QString description()
{
    return QStringLiteral(
        "Serves a simulated Ravix third-generation dongle, with a unit and its bootloader "
        "cabled behind it, on a pseudo-terminal. The first line on standard output is the "
        "pseudo-terminal's device path; start the configurator with RAVIX_DONGLE_PORT set to "
        "it. Serves until SIGINT, SIGTERM or the end of standard input.");
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravix-dongle-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption helpOption = parser.addHelpOption();
    addOptions(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        fail(parser.errorText());
    if (parser.isSet(helpOption)) {
        // One help text: the options, then the control commands and the line model that --line
        // refers to.
        printLine(parser.helpText().toLocal8Bit() + '\n' + PtyDongleControl::help().toLocal8Bit()
            + '\n' + SimSerialLine::help().toLocal8Bit());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    // Always a third-generation dongle on the real clock, with the unit built from --model,
    // --protocol, --bands and --boot-window-ms.
    SimRig rig(SimDongle::Generation::V3, unitModel(parser), &Clock::real());
    rig.dongle.setRequestLogLimit(RequestLogKept);
    rig.dongle.setReadyLatencyMs(
        intValue(parser, QStringLiteral("dmx-ready-latency-ms"), 0, 600000));
    setDongleFirmware(rig.dongle, parser.value(QStringLiteral("dongle-firmware")));
    if (parser.isSet(QStringLiteral("dongle-bootloader")))
        rig.dongle.setMode(SimDongle::Mode::Bootloader);
    rig.unit.setCabled(!parser.isSet(QStringLiteral("no-unit")));
    rig.unit.setSilent(parser.isSet(QStringLiteral("silent-unit")));
    if (parser.isSet(QStringLiteral("bad-checksums")))
        rig.unit.setBadChecksumReplies(
            intValue(parser, QStringLiteral("bad-checksums"), 0, 1000000));
    // Applied before the --line settings, so a --line setting given later can change the same
    // timing.
    if (parser.isSet(QStringLiteral("ftdi"))) {
        const int latency = intValue(parser, QStringLiteral("ftdi"), 1, 255);
        rig.dongle.serialLine().apply("paced on", nullptr);
        rig.dongle.serialLine().apply("latency-timer " + QByteArray::number(latency), nullptr);
    }
    // Each --line setting is applied in the order given; the first one rejected ends the program
    // with its error.
    for (const QString &setting : parser.values(QStringLiteral("line"))) {
        QString error;
        if (!rig.dongle.serialLine().apply(setting.toLocal8Bit(), &error))
            fail(QStringLiteral("--line: %1").arg(error));
    }
    if (parser.isSet(QStringLiteral("reset-on-dtr")))
        rig.dongle.setResetOnDtrChange(
            true, intValue(parser, QStringLiteral("reset-on-dtr"), 0, 600000));
    if (parser.isSet(QStringLiteral("hang-dongle-after")))
        rig.dongle.hangFirmwareAfterRequests(
            intValue(parser, QStringLiteral("hang-dongle-after"), 1, 100000000));
    int packetsLogged = 0;
    // Clears the unit's received packets once every PacketLogKept packets: the 1024th resets the
    // count and empties the list.
    rig.unit.setPacketHook([&rig, &packetsLogged](int) {
        if (++packetsLogged < PacketLogKept)
            return;
        packetsLogged = 0;
        rig.unit.clearReceived();
    });

    PtyDongleServer server(&rig.dongle);
    server.setAnyBaudRate(parser.isSet(QStringLiteral("any-baud-rate")));
    if (parser.isSet(QStringLiteral("link")))
        server.setLinkPath(parser.value(QStringLiteral("link")));
    // Fractions are allowed and truncated to milliseconds: 1.5 becomes 1500, 0.0004 becomes 0.
    if (parser.isSet(QStringLiteral("unplug-after"))) {
        bool valid = false;
        const double seconds = parser.value(QStringLiteral("unplug-after")).toDouble(&valid);
        if (!valid || seconds < 0 || seconds > 86400)
            fail(QStringLiteral("--unplug-after takes a number of seconds"));
        server.unplugAfter(static_cast<int>(seconds * 1000));
    }
    // The event line goes to standard output, between the answers to control lines.
    server.setUnplugListener([] { printLine("event unplugged"); });

    // Installed before the terminal is opened, and stopPipe must exist before serve watches its
    // read end.
    if (!installStopSignals())
        fail(QStringLiteral("cannot install the signal handlers"));
    QString failure;
    if (!server.plug(&failure))
        fail(failure);
    // The first line on standard output, printed only once the terminal is open.
    printLine(server.devicePath().toLocal8Bit());

    PtyDongleControl control(&rig, &server);
    // With --no-control, -1 is given instead of standard input, so only the stop pipe ends the
    // serving.
    const int controlFd = parser.isSet(QStringLiteral("no-control")) ? -1 : STDIN_FILENO;
    // Blocks until a stop signal or the end of standard input; each non-blank control line runs on
    // this thread and its answer is printed as one line.
    server.serve(controlFd, stopPipe[0], [&control](const QByteArray &line) {
        if (!line.trimmed().isEmpty())
            printLine(control.execute(line));
    });
    // Every stop, by signal or by end of input, ends with exit code 0.
    return 0;
}

// ravix-usb-dongle-sim: a simulated first- or second-generation dongle, with
// its unit, on a umockdev test bed, and a program run in that test bed, so
// that the program's real libusb path finds and uses the simulated dongle.
#include "sim/emulation/emulatedusbdongle.h"

#include "sim/emulation/umockdevapi.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
volatile sig_atomic_t commandPid = 0;

// SIGTERM and SIGHUP go on to the command, which ends the simulator with it.
// Ctrl-C reaches the command from the terminal already; a second one passed
// on would count as the user's second.
void passOn(int signalNumber)
{
    if (commandPid > 0)
        ::kill(static_cast<pid_t>(commandPid), signalNumber);
}

void installSignalHandlers()
{
    struct sigaction forward = {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGHUP, &forward, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "ravix-usb-dongle-sim: %s\n", qPrintable(message));
    std::exit(2);
}
} // namespace

int main(int argc, char *argv[])
{
    // The test bed's library must be preloaded from the start, here (for the
    // udev events sent into the test bed) and in the command, which inherits it.
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::string list = "libumockdev-preload.so.0";
        if (preload && *preload)
            list += std::string(":") + preload;
        ::setenv("LD_PRELOAD", list.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        fail(QStringLiteral("cannot start again with the test bed's library"));
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravix-usb-dongle-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs COMMAND (the window or ravix-cli) with a simulated first- or second-generation "
        "Ravix dongle, a unit cabled behind it, plugged into an emulated USB bus: the "
        "command finds it through libusb as it would find the hardware. Ends with the "
        "command and returns its exit code."));
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("generation"),
            QStringLiteral("The dongle: 1 (the updater dongle) or 2 (default 2)."),
            QStringLiteral("N"), QStringLiteral("2") },
        { QStringLiteral("no-unit"), QStringLiteral("No unit is cabled to the dongle.") },
    });
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
        QStringLiteral("The program to run, after \"--\", and its arguments."));
    if (!parser.parse(QCoreApplication::arguments()))
        fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    const QString generationText = parser.value(QStringLiteral("generation"));
    if (generationText != QLatin1String("1") && generationText != QLatin1String("2"))
        fail(QStringLiteral("--generation is 1 or 2"));
    const QStringList command = parser.positionalArguments();
    if (command.isEmpty())
        fail(QStringLiteral("no command: ravix-usb-dongle-sim -- ravix-cli info"));

    // The test bed sets UMOCKDEV_DIR for the command; the preloaded library
    // makes the command see the test bed instead of the machine's devices.
    UMockdevTestbed *bed = umockdev_testbed_new();
    addEmulatedUsbBus(bed);
    const auto generation = generationText == QLatin1String("1") ? SimDongle::Generation::V1Updater
                                                                 : SimDongle::Generation::V2;
    EmulatedUsbDongle dongle(bed, generation);
    dongle.rig.unit.setCabled(!parser.isSet(QStringLiteral("no-unit")));
    dongle.plug();

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setInputChannelMode(QProcess::ForwardedInputChannel);
    program.start(command.first(), command.mid(1));
    if (!program.waitForStarted())
        fail(QStringLiteral("cannot start %1: %2").arg(command.first(), program.errorString()));
    commandPid = static_cast<sig_atomic_t>(program.processId());
    installSignalHandlers();
    program.waitForFinished(-1);
    const int code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 1;
    dongle.unplug();
    g_object_unref(bed);
    return code;
}

#include "app/linkwiring.h"
#include "app/logsink.h"
#include "app/platform.h"
#include "app/quitsignals.h"
#include "app/simulation.h"
#include "app/startup.h"
#include "app/windowcommandline.h"
#include "app/windowplacement.h"
#include "ui/configurator.h"
#include "usbd/usbd.h"

#include <QApplication>
#include <QDebug>
#include <csignal>
#include <cstdio>

namespace {

QStringList rawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int k = 1; k < argc; ++k)
        arguments.append(QString::fromLocal8Bit(argv[k]));
    return arguments;
}

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    // The usage and the version are answered before the toolkit starts: they
    // need no display, and no window opens.
    if (asksForHelpOrVersion(rawArguments(argc, argv))) {
        const WindowCommandLine line = parseWindowCommandLine(rawArguments(argc, argv));
        print(stdout,
            line.action == WindowCommandLine::ShowHelp ? windowUsageText() : windowVersionText());
        return 0;
    }
    QApplication application(argc, argv);
    // An unknown word is refused once the toolkit has taken its own options.
    const WindowCommandLine line = parseWindowCommandLine(application.arguments().mid(1));
    if (line.action == WindowCommandLine::UsageError) {
        print(stderr, windowUsageErrorText(line.error));
        return WindowUsageErrorStatus;
    }
    // Past a file-size limit a write fails and is reported (the edits in the
    // window stay) instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    QObject::connect(
        &application, &QApplication::lastWindowClosed, &application, &QApplication::quit);

    // A quiet terminal: warnings always, diagnostic lines only when asked.
    const QStringList arguments = application.arguments().mid(1);
    installTerminalSink(
        terminalDiagnosticsWanted(arguments, qEnvironmentVariable("QT_LOGGING_RULES"))
            ? TerminalEcho::Everything
            : TerminalEcho::Warnings);
    // A log file that cannot be written is told in the window's status box,
    // once the window exists.
    disconnectLogFailures();

    const StartupSettings settings = prepareStartup(arguments, documentsFolder());

    initUsbLibrary();

    // Only "simulate" puts simulated hardware in place of the dongle; declared
    // before the link, so it outlives the link and the window.
    const std::unique_ptr<Simulation> simulation = createSimulation(settings.keywords);
    const DongleSeams seams = dongleSeams(simulation.get());

    qDebug() << "Creating instance Usbd...";
    Usbd usbd(seams.usbHost, seams.serialDevice, seams.clock);

    qDebug() << "Creating instance Configurator...";
    Configurator configurator(nullptr, &usbd, settings.keywords.debugMode);
    configurator.setLogDirectory(settings.logDirectory);
    configurator.setLogToFile(settings.keywords.logToFile);
    connectLogFailuresToWindow(&configurator);

    qDebug() << "Initializing pointers...";
    configurator.setWorkingDirectory(settings.workingDirectory);
    configurator.startInventory(!arguments.contains(QStringLiteral("--no-inventory")));
    if (simulation)
        simulation->attachToWindow(&configurator, QCoreApplication::applicationDirPath());

    qDebug() << "Linking signals and slots...";
    configurator.connectUploadThread();
    connectLinkStatusToWindow(&usbd, &configurator);
    QObject::connect(
        &configurator, &Configurator::shutdownApplication, &application, &QApplication::quit);

    // A logout or a closed terminal quits as Quit does: a firmware update or a
    // store in progress is finished first.
    QuitSignals quitSignals;
    QObject::connect(
        &quitSignals, &QuitSignals::quitRequested, &configurator, &Configurator::quitWhenFinished);

    // Designed for 1280 x 720 and larger: on a smaller free area (a laptop at
    // 150 % with a panel) the window opens no larger than that area.
    placeOnScreen(&configurator);
    configurator.show();
    connectUnitEventsToWindow(&usbd, &configurator);

    qDebug() << "Starting application...";
    // The window is declared after the dongle link, so it is destroyed first
    // and never outlives the link it points to.
    const int exitCode = application.exec();
    disconnectLogFailures();
    return exitCode;
}

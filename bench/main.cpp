// ravix-bench: measures the program against the floors its protocol and its
// toolkit allow and prints one table.
#include "bench/benchsettings.h"
#include "bench/measurements.h"

#include <QApplication>
#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>

namespace {
// The names accepted by --only; this order is only the one shown in the help, as the measuring
// order is fixed further down.
const QStringList AllFigures { QStringLiteral("load"), QStringLiteral("linemodel"),
    QStringLiteral("roundtrip"), QStringLiteral("upload"), QStringLiteral("stalls"),
    QStringLiteral("startup"), QStringLiteral("idle"), QStringLiteral("inventory") };

// The programs built with this one, unless the command line names others.
QString builtProgram(const QCommandLineParser &parser, const QString &option, const char *built)
{
    // A path given on the command line wins over the one compiled in as a macro.
    return parser.isSet(option) ? parser.value(option) : QString::fromLocal8Bit(built);
}

void printProgress(const QString &text)
{
    // Flushed at once so each progress line appears while a long measurement runs, even when the
    // output goes to a pipe.
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    // The window under measurement is drawn offscreen, as in the tests.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this object exists, because the platform plugin
    // is chosen while it is constructed.
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the Ravix Configurator against the floors its protocol and its toolkit "
        "allow, and prints one table. Diagnostic messages of the code under measurement go "
        "to standard error."));
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("quick"),
            QStringLiteral("Shorter runs for development (idle 10 s, fewer repetitions).") },
        { QStringLiteral("only"),
            QStringLiteral("Only these figures, comma-separated: %1.")
                .arg(AllFigures.join(QStringLiteral(", "))),
            QStringLiteral("LIST") },
        { QStringLiteral("idle-seconds"), QStringLiteral("Length of the idle measurement."),
            QStringLiteral("S") },
        { QStringLiteral("no-pinning"),
            QStringLiteral("For the upload and the round trip, leave the benchmark and the "
                           "simulated dongle to the scheduler instead of one CPU each.") },
        { QStringLiteral("configurator"), QStringLiteral("The program to measure."),
            QStringLiteral("PATH") },
        { QStringLiteral("dongle-sim"), QStringLiteral("The simulated dongle."),
            QStringLiteral("PATH") },
    });
    // Handles --help and option errors here, exiting before any measurement starts.
    parser.process(application);

    BenchSettings settings;
    settings.configurator
        = builtProgram(parser, QStringLiteral("configurator"), RAVIX_CONFIGURATOR);
    settings.dongleSim = builtProgram(parser, QStringLiteral("dongle-sim"), RAVIX_DONGLE_SIM);
    settings.bareApp = QString::fromLocal8Bit(RAVIX_BENCH_BARE_APP);
    settings.cli = QString::fromLocal8Bit(RAVIX_CLI);
    settings.probe = QString::fromLocal8Bit(RAVIX_BENCH_PROBE);
    settings.quick = parser.isSet(QStringLiteral("quick"));
    // The quick defaults are set first, so an explicit --idle-seconds still overrides their 10 s.
    if (settings.quick) {
        settings.repetitions = 1;
        settings.idleSeconds = 10;
        settings.startups = 3;
    }
    if (parser.isSet(QStringLiteral("idle-seconds")))
        settings.idleSeconds = qMax(1, parser.value(QStringLiteral("idle-seconds")).toInt());
    // Pinning is on unless this flag is given.
    settings.pinCpus = !parser.isSet(QStringLiteral("no-pinning"));
    // The list is split on commas alone; a name that matches no figure selects nothing and is not
    // reported.
    const QStringList wanted = parser.isSet(QStringLiteral("only"))
        ? parser.value(QStringLiteral("only")).split(QLatin1Char(','))
        : AllFigures;

    // Figures are measured in this fixed order whatever the order given to --only, and each
    // measurement appends its rows.
    QList<Figure> figures;
    if (wanted.contains(QStringLiteral("load"))) {
        printProgress(QStringLiteral("measuring the unit load and the store..."));
        figures << measureLoadAndStore(settings);
    }
    if (wanted.contains(QStringLiteral("linemodel"))) {
        printProgress(QStringLiteral("measuring the load and the store on a modelled line..."));
        figures << measureLineModel(settings);
    }
    if (wanted.contains(QStringLiteral("upload"))) {
        printProgress(QStringLiteral("measuring the firmware upload..."));
        figures << measureUpload(settings);
    }
    if (wanted.contains(QStringLiteral("stalls"))) {
        printProgress(QStringLiteral("measuring the event-loop stalls..."));
        figures << measureStalls(settings);
    }
    if (wanted.contains(QStringLiteral("roundtrip"))) {
        printProgress(QStringLiteral("measuring the request round trip..."));
        figures << measureRoundTrip(settings);
    }
    if (wanted.contains(QStringLiteral("idle"))) {
        printProgress(
            QStringLiteral("measuring the idle cost (%1 s)...").arg(settings.idleSeconds));
        figures << measureIdle(settings);
    }
    if (wanted.contains(QStringLiteral("startup"))) {
        printProgress(QStringLiteral("measuring the start-up..."));
        figures << measureStartup(settings);
    }

    if (wanted.contains(QStringLiteral("inventory"))) {
        printProgress(QStringLiteral("measuring the unit inventory..."));
        figures << measureInventory(settings);
    }

    // A blank line sets the table apart from the progress lines.
    printProgress(QString());
    printProgress(figureTable(figures));
    // The exit status is 0 only when every row passed; a pending or error row makes it 1. An empty
    // selection gives no rows, for which all_of is true, so it exits 0.
    const bool allMet = std::all_of(figures.begin(), figures.end(),
        [](const Figure &f) { return f.result == Figure::Result::Pass; });
    return allMet ? 0 : 1;
}

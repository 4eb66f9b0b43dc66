// The program as a process: time from launch to its running event loop and
// its peak memory, and its CPU time while it looks after a loaded unit.
#include "bench/childprocess.h"
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/samples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

namespace {
// Launches the configurator and a bare window program as children, each with the offscreen
// platform and a temporary home. Probe markers from each child time start-up to the event loop and
// give peak memory. measureStartup interleaves bare, plain and, when the binary holds the simulate
// keyword, simulated launches; startupFigures reduces each set to medians set against the bare
// medians. measureIdle connects through the simulator and waits for the loaded marker and a
// settling time. It then samples CPU time and the appended log over the idle window, counting
// request lines to show that supervision and live data ran.
constexpr double StartupTargetMs = 500;
constexpr double MemoryTargetMb = 80;
constexpr double IdleTargetPercent = 0.5;
constexpr int LaunchTimeoutMs = 20000;
constexpr int ExitTimeoutMs = 10000;
constexpr int LoadTimeoutMs = 30000;
// After "Load Complete!" the load still starts the live data; then the
// program settles into supervision.
constexpr int SettleMs = 3000;
const char *const SimulateKeyword = "simulate";

// startupMs staying -1 marks a failed launch, which is what measureStartup checks.
struct Launch
{
    double startupMs = -1;
    double peakMb = -1;
};

// Points HOME and the XDG config directory into the temporary directory, keeping the program's
// settings out of the user's own. The port variable is set empty so that a start-up has no dongle
// unless a caller overrides it.
QMap<QByteArray, QByteArray> programEnvironment(const QTemporaryDir &home)
{
    const QByteArray path = QFile::encodeName(home.path());
    return {
        { "QT_QPA_PLATFORM", "offscreen" },
        { "HOME", path },
        { "XDG_CONFIG_HOME", path + "/.config" },
        { "RAVIX_DONGLE_PORT", QByteArray() },
    };
}

// One launch that quits as soon as its event loop runs.
Launch launchOnce(const QString &program, const QStringList &arguments, const QString &probe,
    const QTemporaryDir &home)
{
    QMap<QByteArray, QByteArray> environment = programEnvironment(home);
    // The probe is asked to quit once the loop runs, so that waitForExit below can return.
    environment.insert("RAVIX_PROBE_QUIT", "1");
    ChildProcess child;
    Launch launch;
    if (!child.start(
            program, arguments, environment, probe, home.filePath(QStringLiteral("log.txt"))))
        return launch;
    const qint64 loop = child.waitForMarker("loop", LaunchTimeoutMs);
    const qint64 peakKib = child.waitForMarker("peak-kib", LaunchTimeoutMs);
    // Both markers must arrive and the child must exit in time; otherwise the launch keeps its -1
    // values.
    if (loop < 0 || peakKib < 0 || !child.waitForExit(ExitTimeoutMs))
        return launch;
    // Marker time minus launch time, ns to ms: a loop marker 350,000,000 ns after launch gives 350
    // ms.
    launch.startupMs = double(loop - child.launchedNs()) / 1e6;
    // KiB to MB at 1024 KiB per MB: 40,960 KiB gives 40.0 MB.
    launch.peakMb = double(peakKib) / 1024.0;
    return launch;
}

// The literal a program would compare its arguments with, as Latin-1 or UTF-16.
bool programKnowsKeyword(const QString &program, const QByteArray &keyword)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads the whole binary and searches it for the keyword either as NUL-terminated Latin-1 or
    // as UTF-16LE followed by a NUL code unit.
    const QByteArray binary = file.readAll();
    QByteArray utf16;
    // Builds little-endian UTF-16 by putting a zero byte after each Latin-1 character.
    for (char c : keyword)
        utf16.append(c).append('\0');
    // The trailing terminator keeps a longer literal that merely starts with the keyword from
    // matching. A false result leads to pending figures for simulate.
    return binary.contains(keyword + '\0') || binary.contains(utf16 + QByteArray(2, '\0'));
}

struct StartupFigures
{
    Figure time;
    Figure memory;
};

// Reduces each launch list to medians. Each ratio divides the configurator's median by the bare
// window's (300 ms over 150 ms gives 2.00), but pass or fail looks only at the absolute targets.
StartupFigures startupFigures(const QString &label, const QList<Launch> &launches,
    const QList<Launch> &bare, const QString &note)
{
    QList<double> times, memories, bareTimes, bareMemories;
    for (const Launch &launch : launches) {
        times << launch.startupMs;
        memories << launch.peakMb;
    }
    for (const Launch &launch : bare) {
        bareTimes << launch.startupMs;
        bareMemories << launch.peakMb;
    }
    const double time = median(times), memory = median(memories);
    const double bareTime = median(bareTimes), bareMemory = median(bareMemories);

    StartupFigures figures;
    figures.time.name = QStringLiteral("Start-up to event loop") + label;
    figures.time.measured = fixed(time, 0) + QStringLiteral(" ms");
    figures.time.floor = fixed(bareTime, 0) + QStringLiteral(" ms");
    figures.time.ratio = fixed(time / bareTime, 2);
    figures.time.target = QStringLiteral("< %1 ms").arg(StartupTargetMs);
    figures.time.result = time < StartupTargetMs ? Figure::Result::Pass : Figure::Result::Fail;
    figures.time.note = note;
    figures.memory.name = QStringLiteral("Peak resident memory") + label;
    figures.memory.measured = fixed(memory, 1) + QStringLiteral(" MB");
    figures.memory.floor = fixed(bareMemory, 1) + QStringLiteral(" MB");
    figures.memory.ratio = fixed(memory / bareMemory, 2);
    figures.memory.target = QStringLiteral("< %1 MB").arg(MemoryTargetMb);
    figures.memory.result = memory < MemoryTargetMb ? Figure::Result::Pass : Figure::Result::Fail;
    figures.memory.note = QStringLiteral(
        "VmHWM of the program when its event loop runs (MB = 1024 KiB); not ru_maxrss, "
        "which for a spawned child also counts the spawning process.");
    return figures;
}

// Lines of text containing what.
int linesWith(const QByteArray &text, const QByteArray &what)
{
    // Counts occurrences that do not overlap, resuming after each match; this equals the count of
    // lines only while no line holds the text twice.
    int count = 0;
    for (int at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + what.size()))
        ++count;
    return count;
}
} // namespace

// Returns either a single error figure, or the time and memory figures for the plain launch
// followed by the two simulate figures, measured or pending.
QList<Figure> measureStartup(const BenchSettings &settings)
{
    const QString timeTarget = QStringLiteral("< %1 ms").arg(StartupTargetMs);
    const QString memoryTarget = QStringLiteral("< %1 MB").arg(MemoryTargetMb);
    QTemporaryDir home;
    if (!home.isValid())
        return { Figure::error(
            QStringLiteral("Start-up"), timeTarget, QStringLiteral("no temporary directory")) };

    // Checked once up front; without the keyword, simulated stays empty, and failed(simulated) is
    // false.
    const bool simulateKnown = programKnowsKeyword(settings.configurator, SimulateKeyword);
    QList<Launch> plain, simulated, bare;
    // Interleaved, so a burst of load on the machine hits all three alike.
    for (int i = 0; i < settings.startups; ++i) {
        bare << launchOnce(settings.bareApp, {}, settings.probe, home);
        plain << launchOnce(settings.configurator, {}, settings.probe, home);
        if (simulateKnown)
            simulated << launchOnce(settings.configurator, { QString::fromLatin1(SimulateKeyword) },
                settings.probe, home);
    }
    const auto failed = [](const QList<Launch> &launches) {
        return std::any_of(launches.begin(), launches.end(),
            [](const Launch &launch) { return launch.startupMs < 0; });
    };
    // A single failed launch in any list discards every result, since a -1 entry would distort the
    // medians.
    if (failed(bare) || failed(plain) || failed(simulated))
        return { Figure::error(QStringLiteral("Start-up to event loop"), timeTarget,
            QStringLiteral("a launch did not reach its event loop or did not end")) };

    const QString how = QStringLiteral(
        "From posix_spawn to the first pass of the event loop (launch probe), median of %1 "
        "launches; offscreen platform, no dongle; floor: an empty QMainWindow started the "
        "same way.")
                            .arg(settings.startups);
    // The plain figures get no label suffix; the simulate figures append " (simulate)" to both
    // names.
    const StartupFigures without = startupFigures(QString(), plain, bare, how);
    QList<Figure> figures { without.time, without.memory };
    if (simulateKnown) {
        const StartupFigures with = startupFigures(QStringLiteral(" (simulate)"), simulated, bare,
            how
                + QStringLiteral(" With \"simulate\" the link opens the simulated dongle "
                                 "during start-up, 100 ms sign-on wait included."));
        figures << with.time << with.memory;
    } else {
        const QString why = QStringLiteral(
            "The program does not know the \"simulate\" keyword yet; measured once it does.");
        figures << Figure::pending(
            QStringLiteral("Start-up to event loop (simulate)"), timeTarget, why)
                << Figure::pending(
                       QStringLiteral("Peak resident memory (simulate)"), memoryTarget, why);
    }
    return figures;
}

// Error figures cover a simulator or program that does not start, a unit that never loads, and
// missing CPU times. The case of no unit queries or no live frames also gives an error, but its
// figure still carries the measured numbers.
Figure measureIdle(const BenchSettings &settings)
{
    const QString name = QStringLiteral("Idle CPU, loaded unit, %1 s").arg(settings.idleSeconds);
    const QString target = QStringLiteral("< %1 %").arg(IdleTargetPercent);
    QTemporaryDir home;
    DongleSimProcess sim(settings.dongleSim);
    if (!home.isValid() || !sim.start())
        return Figure::error(name, target, QStringLiteral("ravix-dongle-sim did not start"));

    QMap<QByteArray, QByteArray> environment = programEnvironment(home);
    // Unlike the start-up launches, this child gets the simulator's port and asks the probe to
    // press Connect, so that a unit loads.
    environment.insert("RAVIX_DONGLE_PORT", sim.path());
    environment.insert("RAVIX_PROBE_CONNECT", "1");
    const QString logPath = home.filePath(QStringLiteral("log.txt"));
    ChildProcess child;
    // "verbose": the diagnostic lines that show supervision and live data
    // at work reach the captured terminal output.
    if (!child.start(settings.configurator, { QStringLiteral("verbose") }, environment,
            settings.probe, logPath))
        return Figure::error(name, target, QStringLiteral("the program did not start"));
    if (child.waitForMarker("loaded", LoadTimeoutMs) < 0)
        return Figure::error(name, target, QStringLiteral("the unit did not load"));
    QThread::msleep(SettleMs);

    QFile log(logPath);
    // The log size before the window marks where the idle output begins; only lines appended
    // afterwards are counted.
    const qint64 logStart = QFileInfo(log).size();
    const double cpuStart = child.cpuMs();
    const qint64 wallStart = monotonicNs();
    QThread::sleep(static_cast<unsigned long>(settings.idleSeconds));
    // CPU and wall time bracket the same sleep; for example, 30 ms of CPU over 60,000 ms of wall
    // time gives 0.05 %, under the 0.5 % target.
    const double cpuEnd = child.cpuMs();
    const double wallMs = double(monotonicNs() - wallStart) / 1e6;
    // Read before stop, while the child still runs.
    const qint64 peakKib = child.peakResidentKib();
    child.stop(ExitTimeoutMs);

    QByteArray window;
    if (log.open(QIODevice::ReadOnly) && log.seek(logStart))
        window = log.readAll();
    // One unit-info query per queried pass, and one length read per live-data frame.
    const int unitQueries = linesWith(window, "request: 0x13");
    const int liveFrames = linesWith(window, "request: 0x02");
    // Checked only after the child is stopped, so this error path does not leave it running.
    if (cpuStart < 0 || cpuEnd < 0)
        return Figure::error(name, target, QStringLiteral("/proc gave no CPU times"));

    const double cpu = cpuEnd - cpuStart;
    const double percent = cpu / wallMs * 100.0;
    Figure figure;
    figure.name = name;
    figure.measured = fixed(cpu, 0) + QStringLiteral(" ms CPU");
    figure.floor = fixed(wallMs, 0) + QStringLiteral(" ms wall");
    figure.ratio = fixed(percent, 3) + QStringLiteral(" %");
    figure.target = target;
    figure.result = percent < IdleTargetPercent ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note
        = QStringLiteral("ravix-configurator itself (offscreen, launch probe pressed "
                         "\"Connect\"), CPU time of its threads from /proc; in the window %1 "
                         "unit-info queries and %2 live-data frames; peak memory %3 MB.")
              .arg(unitQueries)
              .arg(liveFrames)
              .arg(fixed(double(peakKib) / 1024.0, 1));
    // Overrides a pass or fail, because a log without both kinds of request lines means the window
    // did not measure a unit under supervision.
    if (unitQueries == 0 || liveFrames == 0) {
        figure.result = Figure::Result::Error;
        figure.note += QStringLiteral(" Supervision or live data did not run.");
    }
    return figure;
}

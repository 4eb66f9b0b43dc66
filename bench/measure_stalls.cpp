// The longest time the window's event loop goes without running while the
// program talks to the dongle: a load, a store, a firmware upload and a
// dongle whose firmware hangs, through the window on the real clock against
// ravix-dongle-sim on a modelled USB-serial line.
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/windowrig.h"
#include "device/deployitem.h"
#include "sim/packagebuilder.h"
#include "usbd/ttyserialdevice.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

namespace {
// One display frame: a longer pass of the event loop shows as a stutter.
constexpr int TargetMs = 16;
constexpr int TickMs = 1;
constexpr int LoadTimeoutMs = 30000;
constexpr int UnloadTimeoutMs = 15000;
constexpr int UploadTimeoutMs = 120000;
// Long enough for the link to find the dongle silent and let the unit go.
constexpr int DeadDongleMs = 4000;
// A unit's bootloader waits about 2 s before it starts the application.
constexpr int UnitRestartMs = 2500;
constexpr int ReplugMs = 1000;
const char *const Name = "Longest event-loop stall (load, store, upload, dead dongle)";
const QList<int> StoredItems { DeployMask24, DeployMask58, DeploySettings, DeployDeviceLabel };

// A timer on the window's thread that ticks every millisecond; the longest
// gap between two ticks is the longest the event loop stood still.
class StallMeter
{
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(TickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }

    // Measures from now on; returns the longest gap in ms when stopped.
    void start()
    {
        longestNs = 0;
        sinceLastTick.start();
        timer.start();
    }
    double stop()
    {
        timer.stop();
        tick();
        return longestNs / 1e6;
    }

private:
    void tick()
    {
        longestNs = std::max(longestNs, sinceLastTick.nsecsElapsed());
        sinceLastTick.restart();
    }

    QTimer timer;
    QElapsedTimer sinceLastTick;
    qint64 longestNs = 0;
};

struct Phase
{
    QString name;
    double longestMs = -1;
    QString outcome;
};
} // namespace

Figure measureStalls(const BenchSettings &settings)
{
    const QString target = QStringLiteral("<= %1 ms").arg(TargetMs);
    DongleSimProcess sim(settings.dongleSim);
    // A real third-generation dongle's line: 57600 baud, 16 ms latency timer.
    if (!sim.start({ QStringLiteral("--ftdi"), QStringLiteral("16") }))
        return Figure::error(Name, target, QStringLiteral("ravix-dongle-sim did not start"));
    WindowRig rig(sim.path());
    if (!rig.dongleOpen())
        return Figure::error(Name, target, QStringLiteral("the dongle did not open"));
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("sample.rfp"));
    if (!PackageBuilder::sample().writeTo(package))
        return Figure::error(Name, target, QStringLiteral("the sample package was not written"));

    StallMeter meter;
    QList<Phase> phases;
    const auto measure = [&](const QString &name, const std::function<QString()> &work) {
        meter.start();
        const QString outcome = work();
        phases.append({ name, meter.stop(), outcome });
    };

    // Unplugs the simulated dongle and plugs it in again on a new port, its
    // firmware hung from the start if asked; the window finds it there.
    const auto replug = [&](bool hung) {
        sim.command("unplug");
        rig.idle(ReplugMs);
        const QByteArray answer = sim.command("plug");
        const QByteArray prefix = "ok plug ";
        if (!answer.startsWith(prefix))
            return false;
        if (hung)
            sim.command("hang-dongle");
        qputenv(TtySerialDevice::PortEnvironmentVariable, answer.mid(prefix.size()).trimmed());
        return true;
    };

    measure(QStringLiteral("load"), [&] {
        return rig.connectAndLoad(LoadTimeoutMs).elapsedUs < 0 ? QStringLiteral("not complete")
                                                               : QStringLiteral("complete");
    });
    measure(QStringLiteral("store"), [&] {
        rig.store(StoredItems);
        const QString last = rig.statusLines().value(rig.statusLines().size() - 1);
        rig.waitForUnload(UnloadTimeoutMs);
        return last;
    });
    measure(QStringLiteral("upload"), [&] {
        // A loaded unit reboots into its bootloader on Start.
        if (rig.connectAndLoad(LoadTimeoutMs).elapsedUs < 0)
            return QStringLiteral("no unit to upload to");
        return rig.upload(package, UploadTimeoutMs);
    });
    measure(QStringLiteral("dead dongle during a store"), [&] {
        // The link lets the updated unit go; then it starts its new firmware.
        rig.waitForUnload(UnloadTimeoutMs);
        rig.idle(UnitRestartMs);
        if (rig.connectAndLoad(LoadTimeoutMs).elapsedUs < 0)
            return QStringLiteral("no unit to store to");
        // The firmware hangs as the user stores: the store ends with the
        // dongle's message, the link finds the dongle silent and lets the unit go.
        sim.command("hang-dongle");
        rig.clickStore();
        rig.idle(DeadDongleMs);
        return rig.boxes().isEmpty() ? QStringLiteral("no message") : rig.boxes().constLast();
    });
    measure(QStringLiteral("dead dongle while idle"), [&] {
        // Unplugged and plugged again, the dongle answers; a unit is loaded.
        if (!replug(false))
            return QStringLiteral("the dongle was not plugged again");
        rig.idle(ReplugMs);
        if (rig.connectAndLoad(LoadTimeoutMs).elapsedUs < 0)
            return QStringLiteral("no unit loaded after the replug");
        // Nobody does anything when the firmware hangs: only supervision meets it.
        const int boxesBefore = rig.boxes().size();
        sim.command("hang-dongle");
        rig.idle(DeadDongleMs);
        return rig.statusLines().contains(QStringLiteral("The dongle does not answer!"))
                && rig.boxes().size() == boxesBefore
            ? QStringLiteral("reported in the message list")
            : QStringLiteral("not reported");
    });
    measure(QStringLiteral("dead dongle at plug-in"), [&] {
        // Discovery meets a dongle whose firmware hangs from the start: it
        // opens the port and asks for the versions, and nothing comes back.
        if (!replug(true))
            return QStringLiteral("the dongle was not plugged again");
        rig.idle(DeadDongleMs);
        return QStringLiteral("dongle version shown: ") + rig.dongleVersionText();
    });

    double longest = 0;
    QStringList notes;
    for (const Phase &phase : phases) {
        longest = std::max(longest, phase.longestMs);
        notes << QStringLiteral("%1 %2 ms (%3)")
                     .arg(phase.name, fixed(phase.longestMs, 1), phase.outcome);
    }
    Figure figure;
    figure.name = Name;
    figure.measured = fixed(longest, 1) + QStringLiteral(" ms");
    figure.floor = QStringLiteral("-");
    figure.ratio = QStringLiteral("-");
    figure.target = target;
    figure.result = longest <= TargetMs ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = QStringLiteral("The longest gap between two ticks of a 1 ms timer on the "
                                 "window's thread (dongle line at 57600 baud with a 16 ms "
                                 "latency timer), per phase: %1.")
                      .arg(notes.join(QStringLiteral("; ")));
    return figure;
}

// A 128 KiB firmware block in 256-byte frames, uploaded by the upload worker
// through the link into the simulated bootloader, set against a bare loop of
// the same exchanges on the same pseudo-terminal: each frame behind its
// pass-through header with the dongle's 8-byte answer, then request-24 polls
// until the unit's acknowledgement comes.
#include "bench/cpupinning.h"
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/probemarker.h"
#include "bench/rawpty.h"
#include "bench/samples.h"
#include "firmware/serialthread.h"
#include "sim/packagebuilder.h"
#include "sim/simusbhost.h"
#include "usbd/donglerequestframe.h"
#include "usbd/passthrough.h"
#include "usbd/requestcode.h"
#include "usbd/ttyserialdevice.h"
#include "usbd/usbd.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace {
constexpr double RatioTarget = 0.8;
constexpr int BlockBytes = 128 * 1024;
constexpr int FrameBytes = 256;
constexpr int RecordOverhead = 4; // two length bytes and two CRC bytes
constexpr int McuId = 2; // the simulated unit's
constexpr int UploadTimeoutMs = 120000;
constexpr quint8 FrameAccepted = 0x11;
constexpr int AnswerFlagByte = 2;
constexpr int AnswerValueByte = 3;
const char *const Name = "Firmware upload, 128 KiB in 256-byte frames";

QList<QByteArray> framesOf(const QByteArray &block)
{
    QList<QByteArray> frames;
    for (int position = 0; position + 2 <= block.size();) {
        const int size = ((quint8(block[position]) << 8) | quint8(block[position + 1])) + 2;
        frames << block.mid(position, size);
        position += size;
    }
    return frames;
}

// ns of the worker's frame phase: from its progress range to its last
// progress value; -1 when the upload failed.
qint64 workerUploadNs(DongleSimProcess &sim, const QString &packagePath, int blockSize)
{
    qputenv(TtySerialDevice::PortEnvironmentVariable, sim.path());
    SimUsbHost noUsbDongles(&Clock::real());
    Usbd usbd(&noUsbDongles, nullptr, nullptr);
    qunsetenv(TtySerialDevice::PortEnvironmentVariable);
    if (usbd.usbDongleType != DongleV3 || usbd.enterUpdaterMode() != 1)
        return -1;

    // As the window tells the user: unit off, start, unit on.
    sim.command("power-off");
    sim.command("clear-image");
    SerialThread worker;
    worker.setUsbd(&usbd);
    if (worker.package()->loadRFP(packagePath) != 0)
        return -1;
    qint64 start = 0;
    qint64 end = 0;
    QObject::connect(
        &worker, &SerialThread::initUpdaterProgressBar, [&start](int) { start = monotonicNs(); });
    QObject::connect(&worker, &SerialThread::setUpdaterProgressBar, [&end, blockSize](int value) {
        if (value == blockSize)
            end = monotonicNs();
    });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(UploadTimeoutMs, &loop, &QEventLoop::quit);
    worker.startProcess();
    sim.command("power-on");
    loop.exec();
    if (worker.isRunning() || worker.result() != 0 || end == 0)
        return -1;
    return end - start;
}

// ns of the same frames and acknowledgements exchanged directly; -1 on failure.
// The bootloader is still taking frames from the worker's upload.
qint64 bareUploadNs(const QByteArray &port, const QList<QByteArray> &frames)
{
    RawPty pty;
    if (!pty.open(port))
        return -1;
    quint8 answer[RequestReplySize] = {};
    const auto updaterMode = DongleRequestFrame::encode(RequestCode::EnterUpdaterMode, 0, 0);
    const auto poll = DongleRequestFrame::encode(RequestCode::SerialDataIn, 0, 0);
    if (!pty.exchange(updaterMode.data(), answer))
        return -1;
    QList<QByteArray> messages;
    for (const QByteArray &frame : frames) {
        const auto header = SerialOutHeader::encode(frame.size());
        messages << QByteArray(reinterpret_cast<const char *>(header.data()), int(header.size()))
                + frame;
    }

    const qint64 start = monotonicNs();
    for (const QByteArray &message : messages) {
        if (!pty.writeAll(message.constData(), message.size())
            || !pty.readExactly(answer, RequestReplySize))
            return -1;
        do {
            if (!pty.exchange(poll.data(), answer))
                return -1;
        } while (answer[AnswerFlagByte] == 0);
        if (answer[AnswerValueByte] != FrameAccepted)
            return -1;
    }
    return monotonicNs() - start;
}

// Runs work on a thread of its own while this one waits in its event loop,
// as the worker's upload runs beside the window: on this kind of machine a
// thread that shares the process with a waiting event loop is woken more
// slowly than a lone main thread, and that is no cost of the upload code.
qint64 onOwnThread(const std::function<qint64()> &work)
{
    qint64 result = -1;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    return result;
}

double kibPerSecond(int bytes, double ns)
{
    return bytes / 1024.0 / (ns / 1e9);
}

} // namespace

Figure measureUpload(const BenchSettings &settings)
{
    const QString target = QStringLiteral(">= ") + fixed(RatioTarget, 1);
    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("bench.rfp"));
    PackageBuilder builder;
    builder.addBlock(McuId,
        PackageBuilder::samplePayloads(BlockBytes / FrameBytes, FrameBytes - RecordOverhead));
    const QByteArray block = builder.blockData(McuId);
    if (!dir.isValid() || !builder.writeTo(packagePath) || block.size() != BlockBytes)
        return Figure::error(Name, target, QStringLiteral("the package could not be written"));
    const QList<QByteArray> frames = framesOf(block);

    const CpuPinning pinning(settings.pinCpus);
    DongleSimProcess sim(settings.dongleSim, pinning.dongleCpu());
    // The unit's bootloader waits for ever, so the bare loop finds it taking frames.
    if (!sim.start({ QStringLiteral("--boot-window-ms"), QStringLiteral("-1") }))
        return Figure::error(Name, target, QStringLiteral("ravix-dongle-sim did not start"));

    const int rounds = settings.quick ? 2 : 5;
    QList<double> workerNs, bareNs;
    for (int round = 0; round < rounds; ++round) {
        workerNs << double(workerUploadNs(sim, packagePath, block.size()));
        if (workerNs.last() < 0)
            return Figure::error(Name, target, QStringLiteral("the worker's upload failed"));
        if (sim.status().value("image").toInt() != block.size())
            return Figure::error(Name, target, QStringLiteral("the unit got a different image"));
        bareNs << double(onOwnThread([&] { return bareUploadNs(sim.path(), frames); }));
        if (bareNs.last() < 0)
            return Figure::error(Name, target, QStringLiteral("the bare loop's upload failed"));
    }
    // Throughput ratio: the bare loop's time over the worker's.
    const double ratio = best(bareNs) / best(workerNs);

    Figure figure;
    figure.name = Name;
    figure.measured
        = fixed(kibPerSecond(block.size(), best(workerNs)), 0) + QStringLiteral(" KiB/s");
    figure.floor = fixed(kibPerSecond(block.size(), best(bareNs)), 0) + QStringLiteral(" KiB/s");
    figure.ratio = fixed(ratio, 2);
    figure.target = target;
    figure.result = ratio >= RatioTarget ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = QStringLiteral("%1 frames; the worker's frame phase (SerialThread over Usbd) "
                                 "vs. a bare loop of the same header+frame writes, answers and "
                                 "request-24 polls, on a thread of its own like the worker; the "
                                 "floor column is the bare loop's rate; "
                                 "best of %2 alternating rounds on each side (medians: %3 vs. "
                                 "%4 KiB/s).")
                      .arg(frames.size())
                      .arg(rounds)
                      .arg(fixed(kibPerSecond(block.size(), median(workerNs)), 0))
                      .arg(fixed(kibPerSecond(block.size(), median(bareNs)), 0));
    figure.note += QLatin1Char(' ') + pinning.description();
    return figure;
}

// A 128 KiB firmware block in 256-byte frames, uploaded by the upload worker
// through the link into the simulated bootloader, set against a bare loop of
// the same exchanges on the same pseudo-terminal: each frame behind its
// pass-through header with the dongle's 8-byte answer, then request-24 polls
// until the unit's acknowledgement comes.
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/probemarker.h"
#include "bench/rawpty.h"
#include "firmware/serialthread.h"
#include "sim/packagebuilder.h"
#include "sim/simusbhost.h"
#include "usbd/donglerequestframe.h"
#include "usbd/passthrough.h"
#include "usbd/requestcode.h"
#include "usbd/ttyserialdevice.h"
#include "usbd/usbd.h"

#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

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

double kibPerSecond(int bytes, qint64 ns)
{
    return bytes / 1024.0 / (double(ns) / 1e9);
}

struct Pair
{
    qint64 workerNs = 0;
    qint64 bareNs = 0;
    double ratio() const { return double(bareNs) / double(workerNs); } // throughput ratio
};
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

    DongleSimProcess sim(settings.dongleSim);
    // The unit's bootloader waits for ever, so the bare loop finds it taking frames.
    if (!sim.start({ QStringLiteral("--boot-window-ms"), QStringLiteral("-1") }))
        return Figure::error(Name, target, QStringLiteral("ravix-dongle-sim did not start"));

    const int rounds = settings.quick ? 2 : 3;
    QList<Pair> pairs;
    for (int round = 0; round < rounds; ++round) {
        Pair pair;
        pair.workerNs = workerUploadNs(sim, packagePath, block.size());
        if (pair.workerNs < 0)
            return Figure::error(Name, target, QStringLiteral("the worker's upload failed"));
        if (sim.status().value("image").toInt() != block.size())
            return Figure::error(Name, target, QStringLiteral("the unit got a different image"));
        pair.bareNs = bareUploadNs(sim.path(), frames);
        if (pair.bareNs < 0)
            return Figure::error(Name, target, QStringLiteral("the bare loop's upload failed"));
        pairs << pair;
    }
    std::sort(pairs.begin(), pairs.end(),
        [](const Pair &a, const Pair &b) { return a.ratio() < b.ratio(); });
    const Pair &median = pairs.at(pairs.size() / 2);
    QStringList ratios;
    for (const Pair &pair : pairs)
        ratios << fixed(pair.ratio(), 2);

    Figure figure;
    figure.name = Name;
    figure.measured
        = fixed(kibPerSecond(block.size(), median.workerNs), 0) + QStringLiteral(" KiB/s");
    figure.floor = fixed(kibPerSecond(block.size(), median.bareNs), 0) + QStringLiteral(" KiB/s");
    figure.ratio = fixed(median.ratio(), 2);
    figure.target = target;
    figure.result = median.ratio() >= RatioTarget ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = QStringLiteral("%1 frames; the worker's frame phase (SerialThread over Usbd) "
                                 "vs. a bare loop of the same header+frame writes, answers and "
                                 "request-24 polls; the floor column is the bare loop's rate; "
                                 "median of %2 rounds (sorted ratios %3).")
                      .arg(frames.size())
                      .arg(rounds)
                      .arg(ratios.join(QStringLiteral(", ")));
    return figure;
}

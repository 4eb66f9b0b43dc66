#pragma once

// The window bench for fault scenarios: a fault strikes in the middle of an
// operation, the window reports it, and the scenario goes on until the window
// is usable again. Virtual time bounds every wait the program makes.
#include "sim/packagebuilder.h"
#include "support/windowbench.h"
#include "usbd/requestcode.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>

namespace FaultLimits {
// One unit query: ten attempts, each at most the 3000 ms input wait, polled
// every 10 ms with one dongle exchange per poll (the simulated dongle charges
// 1 ms for each), plus the slot writes (10 ms each), the 20 ms settle after
// the swap and the reads.
constexpr qint64 QueryAttempts = 10;
constexpr qint64 InputWaitMs = 3000;
constexpr qint64 InputPollPeriodMs = 10;
constexpr qint64 SimulatedExchangeMs = 1;
constexpr qint64 InputPollsMs = InputWaitMs / InputPollPeriodMs * SimulatedExchangeMs;
constexpr qint64 AttemptOverheadMs = 400;
constexpr qint64 QueryMs = QueryAttempts * (InputWaitMs + InputPollsMs + AttemptOverheadMs);
// A query that cannot get past the dongle (unplugged) or that the unit
// answers at once (bad checksum, wrong echo) never waits for input.
constexpr qint64 QueryWithoutWaitMs = QueryAttempts * AttemptOverheadMs;
// The link asks for the unit every fifth 300 ms pass and declares it gone at
// the ninth empty answer in a row, asked on every pass after the first miss.
constexpr qint64 UnitGoneMs = 5 * 300 + 9 * 300 + 1000;
// The bootloader has 2000 ms to answer a frame; the poll that notices the time
// is up takes at most the pass-through request's 1000 ms.
constexpr qint64 FrameReplyMs = 2000 + 1000;
// Upload end: the worker runs in real time, on its own thread.
constexpr int UploadEndRealMs = 20000;
} // namespace FaultLimits

// Every control the window locks after a failed query (the radio id is
// read-only and emptied instead).
inline const char *const LockedUnitControls[] = { "hopTable", "outputPower24", "clear24",
    "maskEven24", "maskOdd24", "applyEU24", "applyFCC24", "mask24ch1", "mask24ch6", "mask24ch11",
    "outputPower58", "clear58", "maskEven58", "maskOdd58", "applyEU58", "applyFCC58", "direction",
    "radioMode", "enableRDM", "enable58", "trxBootloader", "trxCode", "trxMCU", "trxModel",
    "trxSerial", "trxVersion", "trxHWVersion", "uptime", "addonVersion", "deviceLabel",
    "adaptiveHopping", "storeAndDisconnect", "saveDebugData", "connect", "deployDefaultFlexButton",
    "deployDefaultPin10" };

// What the message list shows when an upload has ended, one line per outcome.
inline const char *const UploadEndLines[] = { "Update complete!", "Update canceled!", "USB Error!",
    "File Error!", "Timeout!", "Communication error!", "CRC Error!" };

class FaultBench : public WindowBench
{
public:
    using WindowBench::WindowBench;

    // Starts the window with the upload worker wired as start-up wires it.
    bool startWithDongle()
    {
        start();
        window->connectUploadThread();
        return waitForDongle();
    }

    // The first unit control still enabled, empty when the window is locked.
    // The window's initial state offers a connection whenever a dongle is open.
    enum Controls { AllControls, ExceptConnect };
    QString enabledUnitControl(Controls controls = AllControls) const
    {
        for (const char *name : LockedUnitControls) {
            const QString objectName = QString::fromLatin1(name);
            if (controls == ExceptConnect && objectName == QLatin1String("connect"))
                continue;
            if (widget<QWidget>(objectName)->isEnabled())
                return objectName;
        }
        return QString();
    }

    // A dongle is open, no unit is held, and the connect button offers a new connection.
    bool isReady() const
    {
        const QPushButton *connect = button(QStringLiteral("connect"));
        return usbd->isDongleOpen() && !usbd->isUnitAttached() && connect->isEnabled()
            && connect->text() == QLatin1String("&Connect");
    }

    bool waitUntilReady(qint64 maxMs = FaultLimits::UnitGoneMs + 2000)
    {
        return advanceUntil([this] { return isReady(); }, maxMs);
    }

    // What the user does when a unit does not load: connect again once the
    // window is ready, until a load completes. Returns the number of tries,
    // 0 when none succeeded.
    int connectUntilLoaded(int maxTries)
    {
        for (int tries = 1; tries <= maxTries; ++tries) {
            if (!waitUntilReady())
                return 0;
            if (connectAndLoad(FaultLimits::QueryMs + 20000))
                return tries;
            // Still connecting (the unit has not answered): give up this try.
            if (button(QStringLiteral("connect"))->text() == QLatin1String("Dis&connect"))
                clickConnect();
        }
        return 0;
    }

    // Unit firmware upload.
    bool choosePackage(const PackageBuilder &package, const QString &name = "firmware.rfp")
    {
        const QString path = dir.filePath(name);
        if (!package.writeTo(path))
            return false;
        prompt.answerFileDialog(path);
        button(QStringLiteral("updaterOpen"))->click();
        return lineEdit(QStringLiteral("updaterFile"))->text() == path;
    }

    // Clicks Start and runs events until the window reports the end of the
    // upload; returns the message-list line of that end, empty when none came.
    // With powerOnAfterStart the unit is switched on once Start is pressed, as
    // the help tells the user to.
    QString startUpload(bool powerOnAfterStart = false)
    {
        const int before = statusLines().size();
        button(QStringLiteral("updaterStart"))->click();
        if (powerOnAfterStart)
            unit().powerOn();
        QString end;
        // An upload that never ends leaves end empty, which the caller reports.
        (void)QTest::qWaitFor(
            [&] {
                const QStringList added = statusLines().mid(before);
                for (const char *line : UploadEndLines)
                    if (added.contains(QLatin1String(line)))
                        end = QLatin1String(line);
                return !end.isEmpty();
            },
            FaultLimits::UploadEndRealMs);
        return end;
    }

    // The help's procedure after a failed upload: unit off, Start, unit on;
    // again until it completes. Returns the number of tries, 0 when none did.
    int uploadUntilComplete(int maxTries)
    {
        for (int tries = 1; tries <= maxTries; ++tries) {
            if (!button(QStringLiteral("updaterStart"))->isEnabled())
                return 0;
            unit().powerOff();
            unit().clearImage(); // a new upload writes the image from the start
            if (startUpload(true) == QLatin1String("Update complete!"))
                return tries;
        }
        return 0;
    }

    QTemporaryDir dir;
};

// Bytes in one pass-through exchange: a second-generation dongle counts them
// in its request number, a third-generation one carries them as they are.
inline int passThroughBytes(const SimRequest &request)
{
    return request.request > RequestCode::SerialDataOutBase
        ? request.request - RequestCode::SerialDataOutBase
        : request.data.size();
}

// Watches the upload from the dongle's side, on the worker's thread: when the
// last frame (or piece of one) went out and when the worker last polled for
// an answer. onPassThrough, when set, sees every pass-through exchange with
// the count of frame pieces (exchanges of more than one byte) so far.
class UploadWatch
{
public:
    using PassThroughHook = std::function<void(const SimRequest &request, int framePieces)>;

    explicit UploadWatch(SimDongle &dongle, PassThroughHook onPassThrough = {}) : dongle(dongle)
    {
        dongle.setRequestHook([this, onPassThrough](const SimRequest &request) {
            if (request.kind == SimRequest::Kind::PassThroughOut) {
                if (passThroughBytes(request) > 1) {
                    lastFrameAt = request.timeMs;
                    ++pieces;
                }
                if (onPassThrough)
                    onPassThrough(request, pieces);
            } else if (request.kind == SimRequest::Kind::Vendor
                && request.request == RequestCode::SerialDataIn) {
                lastPollAt = request.timeMs;
            }
        });
    }
    ~UploadWatch() { dongle.setRequestHook(nullptr); }
    UploadWatch(const UploadWatch &) = delete;
    UploadWatch &operator=(const UploadWatch &) = delete;

    // Virtual time the worker went on waiting after its last frame.
    qint64 waitAfterLastFrameMs() const { return lastPollAt - lastFrameAt; }

    std::atomic<qint64> lastFrameAt { -1 };
    std::atomic<qint64> lastPollAt { -1 };

private:
    SimDongle &dongle;
    std::atomic<int> pieces { 0 };
};

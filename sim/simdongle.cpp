/*
 * Simulates a USB dongle's firmware. Vendor, pass-through and bulk requests enter through
 * vendorRequest(), passThroughOut() and bulkWrite(), which refuse when not attached and hand a
 * SimRequest to handle(). handle() applies scripted failures, silence, hangs and boot delays
 * before execute() or bulk() act on the written buffer, the transmitted frame, the input frame and
 * the pass-through queue. Public methods that touch the private state lock the mutex, except
 * failures(); the private helpers run with it held. powerUp() returns the runtime state to its
 * start values on plug, unplug, reboot, mode change and DTR reset.
 */
#include "sim/simdongle.h"

#include "sim/simdongle_p.h"

#include "sim/simunit.h"
#include "usbd/clock.h"

#include <QMutexLocker>
#include <atomic>

namespace {
// Request numbers the dongle firmware knows.
constexpr int ReqSetSlot = 1;
constexpr int ReqGetSlot = 2;
constexpr int ReqSwapOut = 3;
constexpr int ReqRestoreDefault = 4;
constexpr int ReqSwapIn = 5;
constexpr int ReqVersion = 16;
constexpr int ReqDmxOff = 17;
constexpr int ReqBootloaderVersion = 18;
constexpr int ReqUnitInfo = 19;
constexpr int ReqInitDmx = 20;
constexpr int ReqBufferSlot = 21;
constexpr int ReqInputReady = 22;
constexpr int ReqReboot = 23;
constexpr int ReqSerialIn = 24;
constexpr int ReqUpdaterMode = 25;
constexpr int ReqFlushOut = 26;
constexpr int ReqFlushIn = 27;
constexpr int ReqHardwareVersion = 28;
constexpr int ReqBulkSlots = 30;
constexpr int ReqEnterBootloader = 64;

// passThroughOut() accepts byte counts 1 to 12, taken as request minus PassThroughRequest.
constexpr int PassThroughMaxV2 = 12;
// ReqBulkSlots fills reply bytes 1 to 7.
constexpr int BulkSlotCount = 7;

} // namespace

const QByteArray &SimDongle::defaultOutput()
{
    // Built once on first use and shared by every caller: DmxSlots zero bytes with a fixed
    // six-byte header at the start.
    static const QByteArray frame = [] {
        QByteArray f(SimDongle::DmxSlots, '\0');
        const char header[] = { char(0xCC), 0x01, 0x04, 0x6E, 0x21, 0x02 };
        f.replace(0, sizeof header, header, sizeof header);
        return f;
    }();
    return frame;
}

namespace {
const QLatin1String V1BootloaderWord("bootloader");

bool atLeast(const SimDongle::Version &v, int major, int minor)
{
    // Only major and minor are compared; build is ignored. For example, 2.17 and 3.0 pass a (2,
    // 17) check, and 2.16 fails it.
    return v.major > major || (v.major == major && v.minor >= minor);
}

// Process-wide and atomic, so ids are unique across all instances. The first id is 1, leaving 0 to
// mean not attached.
std::atomic<quint64> attachmentCounter { 0 };
} // namespace

SimDongle::SimDongle(Generation generation, Clock *clock)
    : gen(generation), clk(clock), d(new Private)
{
    // Fields a generation does not set here keep their defaults from Private.
    switch (gen) {
    case Generation::V1Updater:
        d->firmware = { 0, 145, 124 };
        d->product = "Ravix Updater";
        break;
    case Generation::V2:
        d->firmware = { 2, 25, 310 };
        d->bootloader = { 1, 2, 0 };
        d->hardware = 0;
        break;
    case Generation::V3:
        d->firmware = { 3, 4, 120 };
        d->bootloader = { 1, 1, 0 };
        d->hardware = 1;
        d->product = "Ravix Dongle v3";
        break;
    }
}

SimDongle::~SimDongle() = default;

quint16 SimDongle::productId() const
{
    // V2 and V3 share one product id; only the updater has its own.
    return gen == Generation::V1Updater ? ProductIdV1 : ProductIdV2;
}

quint64 SimDongle::nextAttachmentId()
{
    return ++attachmentCounter;
}

void SimDongle::setFirmwareVersion(int major, int minor, int build)
{
    QMutexLocker locker(&mutex);
    d->firmware = { major, minor, build };
}

SimDongle::Version SimDongle::firmwareVersion() const
{
    QMutexLocker locker(&mutex);
    return d->firmware;
}

void SimDongle::setBootloaderVersion(int major, int minor, int build)
{
    QMutexLocker locker(&mutex);
    d->bootloader = { major, minor, build };
}

SimDongle::Version SimDongle::bootloaderVersion() const
{
    QMutexLocker locker(&mutex);
    return d->bootloader;
}

void SimDongle::setHardwareVersion(int revision)
{
    QMutexLocker locker(&mutex);
    d->hardware = revision;
}

int SimDongle::hardwareVersion() const
{
    QMutexLocker locker(&mutex);
    return d->hardware;
}

void SimDongle::setUsbStrings(const QByteArray &manufacturer, const QByteArray &product)
{
    QMutexLocker locker(&mutex);
    d->manufacturer = manufacturer;
    d->product = product;
}

QByteArray SimDongle::usbString(int index) const
{
    QMutexLocker locker(&mutex);
    if (index == 1)
        return d->manufacturer;
    if (index == 2)
        return d->product;
    return QByteArray();
}

void SimDongle::plug()
{
    QMutexLocker locker(&mutex);
    // Plugging again while attached keeps the id and does not power up.
    if (d->attachment)
        return;
    d->attachment = nextAttachmentId();
    powerUp();
}

void SimDongle::unplug()
{
    QMutexLocker locker(&mutex);
    // Unplug always powers up, even when not attached, and cancels any pending
    // unplug-after-requests count.
    d->attachment = 0;
    d->dtr = false; // no port drives it any more
    d->unplugAfter = 0;
    powerUp();
}

bool SimDongle::isPlugged() const
{
    QMutexLocker locker(&mutex);
    return d->attachment != 0;
}

quint64 SimDongle::attachment() const
{
    QMutexLocker locker(&mutex);
    return d->attachment;
}

void SimDongle::unplugAfterRequests(int count)
{
    QMutexLocker locker(&mutex);
    // Negative counts clamp to 0, which turns the countdown off.
    d->unplugAfter = qMax(count, 0);
}

SimDongle::Mode SimDongle::mode() const
{
    QMutexLocker locker(&mutex);
    return d->mode;
}

void SimDongle::setMode(Mode mode)
{
    QMutexLocker locker(&mutex);
    d->mode = mode;
    // Changing mode restarts the runtime state through powerUp().
    powerUp();
}

void SimDongle::setOpenRefused(bool refused, int error)
{
    QMutexLocker locker(&mutex);
    d->openRefused = refused;
    d->openRefusedError = error;
}

bool SimDongle::isOpenRefused() const
{
    QMutexLocker locker(&mutex);
    return d->openRefused;
}

int SimDongle::openRefusedError() const
{
    QMutexLocker locker(&mutex);
    return d->openRefusedError;
}

void SimDongle::connectUnit(SimUnit *unit)
{
    QMutexLocker locker(&mutex);
    d->unit = unit;
}

SimUnit *SimDongle::unit() const
{
    QMutexLocker locker(&mutex);
    return d->unit;
}

void SimDongle::setUnitPresentCode(int code)
{
    QMutexLocker locker(&mutex);
    d->presentCode = code;
}

void SimDongle::setInterfaceState(int state)
{
    QMutexLocker locker(&mutex);
    d->interfaceState = state;
}

void SimDongle::setReadyLatencyMs(int ms)
{
    QMutexLocker locker(&mutex);
    d->readyLatencyMs = qMax(ms, 0);
}

void SimDongle::setTransferCostMs(int ms)
{
    QMutexLocker locker(&mutex);
    d->transferCostMs = qMax(ms, 0);
}

int SimDongle::transferCostMs() const
{
    QMutexLocker locker(&mutex);
    return d->transferCostMs;
}

void SimDongle::setSilent(bool silent)
{
    QMutexLocker locker(&mutex);
    d->silent = silent;
}

void SimDongle::hangFirmware()
{
    QMutexLocker locker(&mutex);
    d->hung = true;
}

void SimDongle::hangFirmwareAfterRequests(int count)
{
    QMutexLocker locker(&mutex);
    d->hangAfter = qMax(count, 0);
}

void SimDongle::setResetOnDtrChange(bool reset, int bootMs)
{
    QMutexLocker locker(&mutex);
    d->resetOnDtr = reset;
    d->dtrBootMs = qMax(bootMs, 0);
}

void SimDongle::setDtr(bool asserted)
{
    QMutexLocker locker(&mutex);
    // Only a change counts, so dtrResets counts edges. The firmware resets only when resetOnDtr is
    // set and the dongle is attached. It is then silent until the boot time has passed: for
    // example, bootMs 200 at time 1000 means silent until 1200. This is set after powerUp(), which
    // clears it to -1.
    if (asserted == d->dtr)
        return;
    d->dtr = asserted;
    if (!d->resetOnDtr || !d->attachment)
        return;
    ++d->dtrResets;
    powerUp();
    d->bootingUntilMs = clk->nowMs() + d->dtrBootMs;
}

bool SimDongle::dtr() const
{
    QMutexLocker locker(&mutex);
    return d->dtr;
}

int SimDongle::dtrResets() const
{
    QMutexLocker locker(&mutex);
    return d->dtrResets;
}

bool SimDongle::isFirmwareHung() const
{
    QMutexLocker locker(&mutex);
    return d->hung;
}

bool SimDongle::isDmxOn() const
{
    QMutexLocker locker(&mutex);
    return d->dmxOn;
}

bool SimDongle::isUpdaterMode() const
{
    QMutexLocker locker(&mutex);
    return d->updaterMode;
}

int SimDongle::rebootCount() const
{
    QMutexLocker locker(&mutex);
    return d->reboots;
}

QByteArray SimDongle::outputBuffer() const
{
    QMutexLocker locker(&mutex);
    return d->written;
}

QByteArray SimDongle::transmittedFrame() const
{
    QMutexLocker locker(&mutex);
    return d->wire;
}

QByteArray SimDongle::inputBuffer() const
{
    QMutexLocker locker(&mutex);
    // Refreshing first completes a pending swap whose latency has already passed before the frame
    // is read.
    refreshInput();
    return d->input;
}

bool SimDongle::isInputReady() const
{
    QMutexLocker locker(&mutex);
    refreshInput();
    return d->inputReady;
}

QByteArray SimDongle::passThroughToUnit() const
{
    QMutexLocker locker(&mutex);
    return d->pipeOut;
}

int SimDongle::configuration() const
{
    QMutexLocker locker(&mutex);
    return d->configuration;
}

int SimDongle::claimedInterface() const
{
    QMutexLocker locker(&mutex);
    return d->claimed;
}

QList<SimRequest> SimDongle::requests() const
{
    QMutexLocker locker(&mutex);
    return d->log;
}

QList<SimRequest> SimDongle::requestsWithCode(int request) const
{
    QMutexLocker locker(&mutex);
    QList<SimRequest> found;
    for (const SimRequest &r : d->log)
        if (r.kind == SimRequest::Kind::Vendor && r.request == request)
            found.append(r);
    return found;
}

int SimDongle::requestCount() const
{
    QMutexLocker locker(&mutex);
    return d->log.size();
}

void SimDongle::clearRequests()
{
    QMutexLocker locker(&mutex);
    d->log.clear();
}

void SimDongle::setRequestLogLimit(int count)
{
    QMutexLocker locker(&mutex);
    d->logLimit = count;
    // Appending nothing trims an existing log to the new limit at once; a negative limit keeps
    // everything.
    appendToLog(SimRequest(), false);
}

void SimDongle::appendToLog(const SimRequest &request, bool append)
{
    if (append)
        d->log.append(request);
    if (d->logLimit >= 0 && d->log.size() > d->logLimit)
        d->log.erase(d->log.begin(), d->log.begin() + (d->log.size() - d->logLimit));
}

void SimDongle::setRequestHook(std::function<void(const SimRequest &)> hook)
{
    QMutexLocker locker(&mutex);
    d->hook = std::move(hook);
}

SimFailurePlan &SimDongle::failures()
{
    // Returns without taking the mutex; the plan is used through the reference afterwards.
    return d->failures;
}

// --- firmware behaviour ---------------------------------------------------

void SimDongle::powerUp()
{
    // Mode, versions, attachment, unit, DTR, counters and the request log are left as they are.
    d->hung = false;
    d->hangAfter = 0;
    // At -1, nowMs() < bootingUntilMs is false, so the dongle answers at once.
    d->bootingUntilMs = -1;
    d->dmxOn = false;
    d->updaterMode = false;
    d->written = defaultOutput();
    d->wire = defaultOutput();
    d->input = QByteArray(DmxSlots, '\0');
    d->swapPending = false;
    d->inputReady = false;
    d->pipeIn.clear();
    d->serialFrame.clear();
    d->passThroughRemaining = -1;
    d->stk.clear();
    d->line.clear();
    d->serialError = false;
    d->bulk.clear();
}

QByteArray SimDongle::captureUnitFrame() const
{
    // The unit hears the wire before it is asked whether it transmits, so it can start answering
    // within this call.
    if (d->dmxOn && d->unit)
        d->unit->hearDmx(d->wire);
    if (!d->dmxOn || !d->unit || !d->unit->isTransmitting())
        return QByteArray();
    QByteArray frame = d->unit->transmittedFrame().left(DmxSlots);
    // A short unit frame is padded with zeros and a long one cut, so the result is exactly
    // DmxSlots bytes. An empty result means there is nothing to read.
    return frame.append(QByteArray(DmxSlots - frame.size(), '\0'));
}

void SimDongle::refreshInput() const
{
    // A swap completes only once the latency has passed: with swapAt 500 and latency 30, at 530 or
    // later.
    if (!d->swapPending || clk->nowMs() < d->swapAt + d->readyLatencyMs)
        return;
    const QByteArray frame = captureUnitFrame();
    if (frame.isEmpty())
        return; // nothing received yet: the swap stays pending
    d->input = frame;
    d->inputReady = true;
    d->swapPending = false;
}

void SimDongle::transmit()
{
    // Without DMX on and a unit connected, changes to the wire reach no one.
    if (d->dmxOn && d->unit)
        d->unit->receiveDmx(d->wire);
}

void SimDongle::enterBootloader()
{
    d->mode = Mode::Bootloader;
    powerUp();
    // A libusb dongle restarts as a new USB device; the FTDI chip of a v3 stays.
    if (gen != Generation::V3 && d->attachment)
        d->attachment = nextAttachmentId();
}

void SimDongle::forwardToUnit(const QByteArray &bytes)
{
    d->pipeOut.append(bytes);
    // pipeOut keeps every byte, even bytes not delivered. Delivery happens only in updater mode
    // with a unit, and the unit's answer bytes are queued for ReqSerialIn.
    if (!d->updaterMode || !d->unit)
        return;
    for (char byte : d->unit->pipeIn(bytes))
        d->pipeIn.push_back(static_cast<quint8>(byte));
}

SimDongle::Outcome SimDongle::execute(int request, int dataA, int dataB, Reply *reply)
{
    Reply &r = *reply;
    // Run before every request, so a pending swap finishes before any reply reads the input frame.
    refreshInput();
    switch (request) {
    case ReqSetSlot: {
        // Firmware 0.3 build 1 counts the slots of this request from one.
        const bool countsFromOne
            = d->firmware.major == 0 && d->firmware.minor == 3 && d->firmware.build == 1;
        // On that firmware dataB 0 means slot 1, and & 0xFFFF wraps 65535 to 0. Slots past the end
        // are ignored but still answered Ok.
        const int slot = countsFromOne ? (dataB + 1) & 0xFFFF : dataB;
        if (slot < DmxSlots)
            d->written[slot] = static_cast<char>(dataA);
        return Outcome::Ok;
    }
    case ReqGetSlot:
        // Only r[2] is set; the other reply bytes stay as the caller left them.
        r[2] = dataB < DmxSlots ? static_cast<quint8>(d->input[dataB]) : 0;
        return Outcome::Ok;
    case ReqSwapOut:
        d->wire = d->written;
        transmit();
        return Outcome::Ok;
    case ReqRestoreDefault:
        d->written = defaultOutput();
        d->wire = defaultOutput();
        transmit();
        return Outcome::Ok;
    case ReqSwapIn:
        // If the unit sends nothing, the input keeps its previous frame.
        if (d->firmware.major < 2) {
            // Older firmware swaps at once and knows no readiness.
            const QByteArray frame = captureUnitFrame();
            if (!frame.isEmpty())
                d->input = frame;
        } else {
            // Marked pending and tried at once: with zero latency and a transmitting unit, the
            // swap completes within this call.
            d->swapPending = true;
            d->swapAt = clk->nowMs();
            d->inputReady = false;
            refreshInput();
        }
        return Outcome::Ok;
    case ReqVersion:
        r[1] = static_cast<quint8>(d->firmware.major);
        r[2] = static_cast<quint8>(d->firmware.minor);
        // The build number is big-endian in r[3] and r[4]; for example, 310 gives 0x01 0x36.
        r[3] = static_cast<quint8>(d->firmware.build >> 8);
        r[4] = static_cast<quint8>(d->firmware.build);
        return Outcome::Ok;
    case ReqDmxOff:
        d->dmxOn = false;
        return Outcome::Ok;
    case ReqBootloaderVersion:
        // Stalls below 2.17. The default V2 firmware 2.25 answers, while the updater's 0.145
        // stalls.
        if (!atLeast(d->firmware, 2, 17))
            return Outcome::Stall;
        r[1] = static_cast<quint8>(d->bootloader.major);
        r[2] = static_cast<quint8>(d->bootloader.minor);
        r[3] = static_cast<quint8>(d->bootloader.build >> 8);
        r[4] = static_cast<quint8>(d->bootloader.build);
        return Outcome::Ok;
    case ReqUnitInfo: {
        if (d->dmxOn && d->unit)
            d->unit->hearDmx(d->wire);
        // Both bytes are 0 unless DMX is on, a unit is connected and that unit is transmitting.
        const bool present = d->dmxOn && d->unit && d->unit->isTransmitting();
        r[1] = present ? static_cast<quint8>(d->presentCode) : 0;
        r[2] = present ? static_cast<quint8>(d->interfaceState) : 0;
        return Outcome::Ok;
    }
    // Leaves updater mode and sends the default frame at once.
    case ReqInitDmx:
        d->dmxOn = true;
        d->updaterMode = false;
        d->written = defaultOutput();
        d->wire = defaultOutput();
        transmit();
        return Outcome::Ok;
    case ReqBufferSlot: {
        // dataB picks the buffer (0 written, 1 wire, 2 the unit's live frame, 3 input) and dataA
        // the slot. captureUnitFrame() runs whichever buffer is asked for. Out-of-range values
        // leave r[2] unset.
        const QByteArray buffers[] = { d->written, d->wire, captureUnitFrame(), d->input };
        const int buffer = dataB;
        const int slot = dataA;
        if (buffer < 4 && slot < DmxSlots && slot < buffers[buffer].size())
            r[2] = static_cast<quint8>(buffers[buffer][slot]);
        return Outcome::Ok;
    }
    case ReqInputReady:
        // Stalls on firmware below major 2.
        if (d->firmware.major < 2)
            return Outcome::Stall;
        r[2] = d->inputReady ? 1 : 0;
        return Outcome::Ok;
    case ReqReboot:
        // The reboot is counted, then the state is reset; the mode is kept.
        ++d->reboots;
        powerUp();
        return Outcome::Ok;
    case ReqSerialIn:
        // r[2] = 1 flags a byte, r[3] holds it, and r[7] gives the bytes remaining, capped at 255.
        // An empty queue leaves the reply unchanged.
        if (!d->pipeIn.empty()) {
            r[2] = 1;
            r[3] = d->pipeIn.front();
            d->pipeIn.pop_front();
            r[7] = static_cast<quint8>(qMin<size_t>(d->pipeIn.size(), 255));
        }
        return Outcome::Ok;
    case ReqUpdaterMode:
        d->updaterMode = true;
        d->dmxOn = false;
        return Outcome::Ok;
    case ReqFlushOut:
        return Outcome::Ok; // bytes reach the unit at once; nothing is ever queued
    case ReqFlushIn:
        d->pipeIn.clear();
        return Outcome::Ok;
    case ReqHardwareVersion:
        // Stalls below 2.20.
        if (!atLeast(d->firmware, 2, 20))
            return Outcome::Stall;
        r[1] = static_cast<quint8>(d->hardware);
        return Outcome::Ok;
    case ReqBulkSlots:
        for (int j = 0; j < BulkSlotCount; ++j)
            r[1 + j] = dataB + j < DmxSlots ? static_cast<quint8>(d->input[dataB + j]) : 0;
        return Outcome::Ok;
    case ReqEnterBootloader:
        if (gen == Generation::V1Updater)
            return Outcome::Stall; // the updater dongle is switched by bulk packets
        enterBootloader();
        return Outcome::Ok;
    default:
        return Outcome::Stall;
    }
}

SimDongle::Outcome SimDongle::handle(SimRequest request, Reply *reply)
{
    request.timeMs = clk->nowMs();
    Outcome outcome;
    // A scripted failure is checked first, so it applies even while the firmware is hung or
    // silent. Whatever the outcome, every request is logged and passed to the hook with the mutex
    // held.
    if (d->failures.next(request.request)) {
        request.failed = true;
        outcome = Outcome::Failed;
    } else if (d->silent || d->hung || clk->nowMs() < d->bootingUntilMs) {
        outcome = Outcome::Silent;
    } else if (d->mode == Mode::Bootloader && gen != Generation::V3) {
        outcome = Outcome::Stall; // a libusb dongle's bootloader knows none of these
    } else if (request.kind == SimRequest::Kind::Vendor) {
        outcome = execute(request.request, request.dataA, request.dataB, reply);
    } else if (request.kind == SimRequest::Kind::BulkWrite) {
        outcome = bulk(request.request, request.data);
    } else {
        outcome = Outcome::Ok;
    }
    appendToLog(request);
    if (d->hook)
        d->hook(request);
    // The countdowns tick after handling, so the Nth request is still answered. For example, with
    // hangAfter 2 the second request gets its reply and the firmware hangs afterwards.
    if (d->hangAfter > 0 && --d->hangAfter == 0)
        d->hung = true;
    if (d->unplugAfter > 0 && --d->unplugAfter == 0)
        unplug();
    return outcome;
}

SimDongle::Outcome SimDongle::bulk(int endpoint, const QByteArray &bytes)
{
    if (gen != Generation::V1Updater || endpoint != 1)
        return Outcome::Stall;
    // Keeps the last ten bytes across writes, so the word can arrive split: "boot" then "loader"
    // matches.
    d->bulk = (d->bulk + bytes).right(V1BootloaderWord.size());
    if (d->bulk == V1BootloaderWord.data())
        enterBootloader();
    return Outcome::Ok;
}

SimDongle::Outcome SimDongle::vendorRequest(int request, int dataA, int dataB, Reply *reply)
{
    QMutexLocker locker(&mutex);
    if (!d->attachment)
        return Outcome::Gone;
    SimRequest r;
    // Masked to 8 and 16 bits before logging and execution.
    r.request = request & 0xFF;
    r.dataA = dataA & 0xFFFF;
    r.dataB = dataB & 0xFFFF;
    return handle(r, reply);
}

SimDongle::Outcome SimDongle::passThroughOut(
    int request, int value, int index, const QByteArray &dataStage)
{
    QMutexLocker locker(&mutex);
    if (!d->attachment)
        return Outcome::Gone;
    // The byte count comes from the request code: PassThroughRequest + 5 carries 5 bytes. V3
    // dongles stall every pass-through.
    const int count = request - SimDongle::PassThroughRequest;
    if (gen == Generation::V3 || count < 1 || count > PassThroughMaxV2)
        return Outcome::Stall;
    SimRequest r;
    r.kind = SimRequest::Kind::PassThroughOut;
    r.request = request;
    r.dataA = value & 0xFFFF;
    r.dataB = index & 0xFFFF;
    r.data = dataStage;
    Reply unused {};
    const Outcome outcome = handle(r, &unused);
    // Bytes are forwarded only on Ok. The value and index go low byte first, so count 3 sends both
    // value bytes and the low byte of the index. left() stops at the bytes that exist.
    if (outcome == Outcome::Ok) {
        // wValue and wIndex carry bytes 0..3, the data stage the rest.
        QByteArray bytes;
        bytes.append(static_cast<char>(value));
        bytes.append(static_cast<char>(value >> 8));
        bytes.append(static_cast<char>(index));
        bytes.append(static_cast<char>(index >> 8));
        bytes.append(dataStage);
        forwardToUnit(bytes.left(count));
    }
    return outcome;
}

SimDongle::Outcome SimDongle::bulkWrite(int endpoint, const QByteArray &bytes)
{
    QMutexLocker locker(&mutex);
    if (!d->attachment)
        return Outcome::Gone;
    SimRequest r;
    r.kind = SimRequest::Kind::BulkWrite;
    r.request = endpoint;
    r.data = bytes;
    // Bulk writes carry no reply bytes.
    Reply unused {};
    return handle(r, &unused);
}

void SimDongle::setConfiguration(int configuration)
{
    QMutexLocker locker(&mutex);
    // Only recorded, for later reading through configuration() and claimedInterface().
    d->configuration = configuration;
}

void SimDongle::claimInterface(int interface)
{
    QMutexLocker locker(&mutex);
    d->claimed = interface;
}

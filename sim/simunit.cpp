/*
 * Simulates the cabled unit. In Application mode it parses DMX-framed commands, updates the
 * working and stored settings, and keeps one reply to transmit. In Bootloader mode it passes pipe
 * bytes to a SimUnitBootloader. All state lives in Private behind one mutex that each public
 * method takes. Mode changes happen lazily: updateMode() runs at each entry that depends on the
 * mode and moves a quiet bootloader on to the application. Counters and byte-index sets let tests
 * drop, corrupt or silence traffic.
 */
#include "sim/simunit.h"

#include "sim/simunitbootloader.h"
#include "sim/simunitreplies.h"
#include "usbd/clock.h"

#include <QMutexLocker>

namespace {
constexpr int HopTableBytes = 84;
// The bootloader forgets a half-received frame after this much silence.
constexpr qint64 PartialFrameTimeoutMs = 500;

void normalize(SimUnitSettings *s)
{
    // Pads with zero bytes or truncates to fixed widths (11-byte masks, 32-byte label), whatever
    // length the caller gave.
    s->mask24 = s->mask24.leftJustified(11, '\0', true);
    s->mask58 = s->mask58.leftJustified(11, '\0', true);
    s->label = s->label.leftJustified(32, '\0', true);
}

SimUnitModel normalized(SimUnitModel m)
{
    m.serialNumber = m.serialNumber.leftJustified(5, '\0', true);
    m.mcuSignature = m.mcuSignature.leftJustified(4, '\0', true);
    m.codeId = m.codeId.leftJustified(4, '\0', true);
    m.radioId = m.radioId.leftJustified(4, '\0', true);
    m.modelName = m.modelName.left(32);
    m.adaptiveMask24 = m.adaptiveMask24.leftJustified(11, '\0', true);
    m.adaptiveMask58 = m.adaptiveMask58.leftJustified(11, '\0', true);
    if (m.hopTable.isEmpty()) {
        // Every channel index once, in a scrambled order (29 is prime to 84).
        for (int i = 0; i < HopTableBytes; ++i)
            m.hopTable.append(static_cast<char>((i * 29 + 7) % HopTableBytes));
    }
    // A given table shorter than 84 bytes is padded with zeros, and a longer one is cut.
    m.hopTable = m.hopTable.leftJustified(HopTableBytes, '\0', true);
    normalize(&m.settings);
    return m;
}

quint8 slot(const QByteArray &frame, int index)
{
    // A slot past the end of the frame reads as 0, so short frames can be inspected without bounds
    // checks.
    return index < frame.size() ? static_cast<quint8>(frame[index]) : 0;
}

// Protocol-1 firmware takes slot 8 of command 13 as the position of the mode
// in the configurator's list (K7, K8, K8X 2.4GHz and, on a dual-band unit,
// K8X 5.8GHz), keeps the mode byte that stands for it and reports that byte
// with command 12. A position past the list leaves the mode as it was.
quint8 protocol1ModeByte(quint8 position, bool has58GHz, quint8 current)
{
    static const quint8 dualBand[] = { 0, 2, 4, 5 };
    static const quint8 singleBand[] = { 0, 2, 4 };
    // sizeof gives the element count of these byte arrays. Example: position 3 gives 5 on a
    // dual-band unit, while a single-band unit keeps its current mode.
    if (has58GHz)
        return position < sizeof dualBand ? dualBand[position] : current;
    return position < sizeof singleBand ? singleBand[position] : current;
}
} // namespace

struct SimUnit::Private
{
    // What the unit transmits: the reply to the last query it answered.
    struct Output
    {
        // False means nothing to send; render() then gives an empty frame.
        bool valid = false;
        QByteArray raw; // a frame queued by a test, sent as it is
        // The command byte the reply echoes back.
        int echo = 0;
        QByteArray payload;
        bool live = false; // live data: the uptime is read when the frame goes out
        // Set when render() should spoil the checksum.
        bool corrupt = false;
    };

    Clock *clock = nullptr;
    SimUnitModel model;
    SimUnitSettings working;
    SimUnitSettings stored;
    bool cabled = true;
    bool powered = true;
    Mode mode = Mode::Application;
    // The time uptime() counts from.
    qint64 startedAt = 0;
    // The last bootloader activity; the boot window is measured from it.
    qint64 bootActivityAt = 0;
    // Set once a frame has been taken since the last start or uncabling; hearDmx() acts only while
    // it is clear.
    bool heard = false;
    QByteArray restartPacket; // the reboot packet the unit last acted on
    Output out;

    QList<int> commands;
    QList<QByteArray> packets;
    int ignored = 0;
    int stores = 0;

    bool silent = false;
    int badChecksums = 0;
    int wrongEchoes = 0;
    int lostPackets = 0;
    QList<QByteArray> queued;
    int powerOffAfterPackets = 0;
    // Absolute byte indexes in the pipe streams, counted from construction by toCount and
    // fromCount.
    QSet<qint64> dropTo, corruptTo, dropFrom, corruptFrom;
    qint64 toCount = 0;
    qint64 fromCount = 0;
    int powerOffAfterFrames = 0;
    QByteArray pipeBytes;
    SimUnitBootloader bootloader;
    std::function<void(int)> packetHook;

    qint64 now() const { return clock->nowMs(); }
    bool listening() const { return powered && cabled && mode == Mode::Application; }
    bool transmitting() const { return listening() && !silent && out.valid; }

    quint32 uptime() const
    {
        // Example: 100 seconds at power-on, started at 0, now 2500 ms: the uptime is 102 seconds.
        return model.uptimeAtPowerOnSeconds + static_cast<quint32>((now() - startedAt) / 1000);
    }

    void configureBootloader()
    {
        SimUnitBootloader::Config config;
        config.protocol = model.bootloaderProtocol;
        config.mcuId = model.mcuId;
        config.firstAnswer = model.bootloaderFirstAnswer;
        bootloader.configure(config);
    }

    void startApplication()
    {
        mode = Mode::Application;
        startedAt = now();
        // A fresh start forgets the last reply, so the unit transmits nothing until it answers a
        // new query.
        out = Output();
        heard = false;
        bootloader.reset();
    }

    void enterBootloader()
    {
        mode = Mode::Bootloader;
        bootActivityAt = now();
        working = stored; // a restart loses the working memory
        out = Output();
        heard = false;
        configureBootloader();
    }

    void powerOff()
    {
        powered = false;
        // Clearing this means that after power comes back, a reboot packet still on the wire is
        // acted on again.
        restartPacket.clear();
        mode = Mode::Off;
        out = Output();
        heard = false;
        bootloader.reset();
    }

    void powerOn()
    {
        // Powering on a unit that is already on does nothing, so it is not restarted.
        if (powered)
            return;
        powered = true;
        enterBootloader();
    }

    // The bootloader hands over to the application after a quiet boot window.
    void updateMode()
    {
        // A negative bootWindowMs keeps the unit in the bootloader. Example: with a 300 ms window
        // and last activity at 1000, the application starts at the first check at or after 1300.
        if (mode == Mode::Bootloader && model.bootWindowMs >= 0
            && now() - bootActivityAt >= model.bootWindowMs)
            startApplication();
    }

    QByteArray render() const
    {
        if (!out.valid)
            return QByteArray();
        if (!out.raw.isEmpty())
            return out.raw;
        QByteArray payload = out.payload;
        // Live data is built when the frame is read, so each transmission carries the current
        // uptime.
        if (out.live) {
            bool known = false;
            payload
                = SimUnitReplies::payloadFor(CmdStartLiveData, model, working, uptime(), &known);
        }
        QByteArray frame = SimUnitReplies::frame(model.protocol, out.echo, payload);
        if (out.corrupt) {
            const int length = slot(frame, SimUnitReplies::SlotLength);
            // Flips bits of the byte that acceptable() reads as the checksum's low byte, so the
            // frame no longer matches its sum.
            frame[length + 1] = static_cast<char>(frame[length + 1] ^ 0x5A);
        }
        return frame;
    }

    void reply(int command, const QByteArray &payload)
    {
        Output o;
        o.valid = true;
        // A queued frame replaces one reply, whatever the command, and leaves the wrong-echo and
        // bad-checksum counters untouched.
        if (!queued.isEmpty()) {
            o.raw = queued.takeFirst();
            out = o;
            return;
        }
        o.echo = command;
        if (wrongEchoes > 0) {
            --wrongEchoes;
            // Example: command 0xFF is echoed as 0x00.
            o.echo = (command + 1) & 0xFF;
        }
        o.payload = payload;
        o.live = command == CmdStartLiveData;
        // On protocol 0 the counter is not used up; it waits for a protocol-1 reply.
        if (badChecksums > 0 && model.protocol >= 1) {
            --badChecksums;
            o.corrupt = true;
        }
        out = o;
    }

    bool acceptable(const QByteArray &frame) const
    {
        if (frame.size() < 6 || slot(frame, 1) != SimUnitReplies::SubStartCode
            || slot(frame, 3) != SimUnitReplies::ManufacturerHigh
            || slot(frame, 4) != SimUnitReplies::ManufacturerLow)
            return false;
        const int length = slot(frame, SimUnitReplies::SlotLength);
        if (model.protocol < 1)
            return length + 2 <= frame.size();
        // A K8X unit still answers the legacy status query of the dongle's default output.
        if (length == 4)
            return slot(frame, SimUnitReplies::SlotCommand) == CmdGetStatus;
        if (length < 6 || length + 2 > frame.size())
            return false;
        const quint16 sum = SimUnitReplies::additiveSum(frame, length);
        // The sum is stored big-endian in the two slots right after the length.
        return sum == (slot(frame, length) << 8 | slot(frame, length + 1));
    }

    void handlePacket(const QByteArray &f)
    {
        const int command = slot(f, SimUnitReplies::SlotCommand);
        const bool p1 = model.protocol >= 1;
        switch (command) {
        // The set commands return without calling reply(), so the previous reply stays as the
        // unit's output.
        case CmdSetMask24Legacy:
            if (!p1) {
                working.mask24 = f.mid(6, 11);
                working.power24 = slot(f, 22);
            }
            return;
        case CmdSetSettings:
            if (p1) {
                working.direction = slot(f, 6);
                // Only protocol 1 maps a list position to a mode byte; later protocols store slot
                // 8 as it is.
                working.radioMode = model.protocol == 1
                    ? protocol1ModeByte(slot(f, 8), model.has58GHz, working.radioMode)
                    : slot(f, 8);
                working.adaptiveHopping = slot(f, 9);
                working.settingsSlot10 = slot(f, 10);
                working.downstreamRdm = slot(f, 12);
                if (model.protocol == 1)
                    working.pin10Select = slot(f, 13);
                if (model.hasEnable58Setting)
                    working.enable58 = slot(f, 14);
            }
            return;
        case CmdSetMask24:
            if (p1 && model.has24GHz) {
                working.mask24 = f.mid(6, 11);
                working.power24 = slot(f, 22);
            }
            return;
        case CmdSetMask58:
            if (p1 && model.has58GHz) {
                working.mask58 = f.mid(6, 11);
                working.power58 = slot(f, 22);
            }
            return;
        case CmdSetDeviceLabel:
            if (p1 && model.hasDeviceLabel)
                working.label = f.mid(6, 32).leftJustified(32, '\0', true);
            return;
        case CmdReboot:
            if (p1 && model.supportsAutoReboot) {
                // Stored before the restart so hearDmx() can recognise this same packet still on
                // the wire.
                restartPacket = f.left(slot(f, SimUnitReplies::SlotLength) + 2);
                if (slot(f, 6) == RebootIntoBootloader) {
                    enterBootloader();
                } else {
                    // A reboot into the application discards unsaved working changes.
                    working = stored;
                    startApplication();
                }
            }
            return;
        case CmdStore:
            if (p1) {
                stored = working;
                ++stores;
            }
            // Store falls through to build a reply, unlike the set commands.
            break;
        default:
            break;
        }
        bool known = false;
        const QByteArray payload
            = SimUnitReplies::payloadFor(command, model, working, uptime(), &known);
        // An unknown command leaves the current output unchanged.
        if (known)
            reply(command, payload);
    }

    void receive(const QByteArray &frame)
    {
        updateMode();
        // Frames that arrive while the unit is off, uncabled or in the bootloader are neither
        // recorded nor counted as ignored.
        if (!listening())
            return;
        heard = true;
        // heard is set even for plain DMX, so hearDmx() takes no further frame.
        if (slot(frame, 0) != SimUnitReplies::StartCode)
            return; // plain DMX
        // Lost and malformed frames both count as ignored, but only a frame that would have been
        // accepted uses up lostPackets.
        if (!acceptable(frame) || lostPackets > 0) {
            if (lostPackets > 0 && acceptable(frame))
                --lostPackets;
            ++ignored;
            return;
        }
        const int length = slot(frame, SimUnitReplies::SlotLength);
        const int command = slot(frame, SimUnitReplies::SlotCommand);
        // Recorded only up to the stated length plus the two header slots, dropping any trailing
        // bytes.
        packets.append(frame.left(length + 2));
        commands.append(command);
        handlePacket(frame);
        if (packetHook)
            packetHook(command);
        // Example: a count of 2 powers the unit off right after the second accepted packet; 0
        // turns this off.
        if (powerOffAfterPackets > 0 && --powerOffAfterPackets == 0)
            powerOff();
    }

    QByteArray pipe(const QByteArray &bytes)
    {
        updateMode();
        if (!powered || !cabled || mode != Mode::Bootloader)
            return QByteArray();
        QByteArray answer;
        for (char c : bytes) {
            // Each byte gets an index, dropped bytes included, so the drop and corrupt indexes
            // refer to the stream as the host sent it.
            const qint64 index = toCount++;
            if (dropTo.remove(index))
                continue;
            if (corruptTo.remove(index))
                c = static_cast<char>(~c);
            // A gap of more than 500 ms since the last byte makes the bootloader forget its
            // half-received frame before this byte. The timestamp set next also keeps the boot
            // window open.
            if (now() - bootActivityAt > PartialFrameTimeoutMs)
                bootloader.dropPartialFrame();
            bootActivityAt = now();
            pipeBytes.append(c);
            const int endedBefore = bootloader.framesEnded();
            answer += bootloader.receive(static_cast<quint8>(c));
            // Power goes off as the counted frame ends. Everything answered during this call is
            // discarded, including answers to earlier frames, and the remaining bytes are not
            // read.
            if (bootloader.framesEnded() != endedBefore && powerOffAfterFrames > 0
                && --powerOffAfterFrames == 0) {
                powerOff(); // before it could answer
                answer.clear();
                break;
            }
        }
        QByteArray sent;
        for (char c : answer) {
            // From-unit indexes count only bytes the bootloader produced, dropped ones included.
            const qint64 index = fromCount++;
            if (dropFrom.remove(index))
                continue;
            sent.append(corruptFrom.remove(index) ? static_cast<char>(~c) : c);
        }
        return sent;
    }
};

// The unit starts powered and in Application mode, with its uptime counting from construction.
SimUnit::SimUnit(const SimUnitModel &model, Clock *clock) : d(new Private)
{
    d->clock = clock;
    d->model = normalized(model);
    d->working = d->model.settings;
    d->stored = d->model.settings;
    d->startedAt = clock->nowMs();
    d->configureBootloader();
}

SimUnit::~SimUnit() = default;

void SimUnit::setCabled(bool cabled)
{
    QMutexLocker locker(&mutex);
    d->cabled = cabled;
    // Uncabling clears heard, so after recabling hearDmx() takes a frame again.
    d->heard = d->heard && cabled;
}

bool SimUnit::isCabled() const
{
    QMutexLocker locker(&mutex);
    return d->cabled;
}

void SimUnit::powerOn()
{
    QMutexLocker locker(&mutex);
    d->powerOn();
}

void SimUnit::powerOff()
{
    QMutexLocker locker(&mutex);
    d->powerOff();
}

void SimUnit::powerCycle()
{
    QMutexLocker locker(&mutex);
    // Off and then on puts the unit in the bootloader, and its working settings revert to the
    // stored ones.
    d->powerOff();
    d->powerOn();
}

bool SimUnit::isPowered() const
{
    QMutexLocker locker(&mutex);
    return d->powered;
}

SimUnit::Mode SimUnit::mode() const
{
    QMutexLocker locker(&mutex);
    d->updateMode();
    return d->mode;
}

SimUnitModel SimUnit::model() const
{
    QMutexLocker locker(&mutex);
    return d->model;
}

void SimUnit::setModel(const SimUnitModel &model)
{
    QMutexLocker locker(&mutex);
    // The model's default settings survive a model change; the working and stored settings are
    // left untouched.
    const SimUnitSettings keep = d->model.settings;
    d->model = normalized(model);
    d->model.settings = keep;
    d->configureBootloader();
}

SimUnitSettings SimUnit::workingSettings() const
{
    QMutexLocker locker(&mutex);
    return d->working;
}

SimUnitSettings SimUnit::storedSettings() const
{
    QMutexLocker locker(&mutex);
    return d->stored;
}

void SimUnit::setWorkingSettings(const SimUnitSettings &settings)
{
    QMutexLocker locker(&mutex);
    d->working = settings;
    normalize(&d->working);
}

void SimUnit::setStoredSettings(const SimUnitSettings &settings)
{
    QMutexLocker locker(&mutex);
    d->stored = settings;
    normalize(&d->stored);
}

int SimUnit::storeCount() const
{
    QMutexLocker locker(&mutex);
    return d->stores;
}

quint32 SimUnit::uptimeSeconds() const
{
    QMutexLocker locker(&mutex);
    return d->uptime();
}

bool SimUnit::isLiveDataOn() const
{
    QMutexLocker locker(&mutex);
    return d->out.valid && d->out.live;
}

QList<int> SimUnit::receivedCommands() const
{
    QMutexLocker locker(&mutex);
    return d->commands;
}

QList<QByteArray> SimUnit::receivedPackets() const
{
    QMutexLocker locker(&mutex);
    return d->packets;
}

int SimUnit::ignoredPackets() const
{
    QMutexLocker locker(&mutex);
    return d->ignored;
}

void SimUnit::clearReceived()
{
    QMutexLocker locker(&mutex);
    d->commands.clear();
    d->packets.clear();
    d->ignored = 0;
}

void SimUnit::receiveDmx(const QByteArray &frame)
{
    QMutexLocker locker(&mutex);
    d->receive(frame);
}

void SimUnit::hearDmx(const QByteArray &frame)
{
    QMutexLocker locker(&mutex);
    d->updateMode();
    if (!d->listening() || d->heard)
        return;
    // The reboot command still on the wire must not restart the unit over and over.
    const int length = frame.size() > 2 ? quint8(frame[2]) : 0;
    // Compares only the stated length plus two bytes, the same part that receive() records and
    // that was stored as restartPacket.
    if (!d->restartPacket.isEmpty() && frame.left(length + 2) == d->restartPacket) {
        d->heard = true;
        return;
    }
    d->receive(frame);
}

bool SimUnit::isTransmitting() const
{
    QMutexLocker locker(&mutex);
    d->updateMode();
    return d->transmitting();
}

QByteArray SimUnit::transmittedFrame() const
{
    QMutexLocker locker(&mutex);
    d->updateMode();
    return d->transmitting() ? d->render() : QByteArray();
}

QByteArray SimUnit::pipeIn(const QByteArray &bytes)
{
    QMutexLocker locker(&mutex);
    return d->pipe(bytes);
}

QByteArray SimUnit::receivedImage() const
{
    QMutexLocker locker(&mutex);
    return d->bootloader.image();
}

int SimUnit::framesAccepted() const
{
    QMutexLocker locker(&mutex);
    return d->bootloader.framesAccepted();
}

int SimUnit::framesRejected() const
{
    QMutexLocker locker(&mutex);
    return d->bootloader.framesRejected();
}

int SimUnit::bootloaderProtocolSeen() const
{
    QMutexLocker locker(&mutex);
    return d->bootloader.protocolCompleted();
}

QByteArray SimUnit::pipeBytesReceived() const
{
    QMutexLocker locker(&mutex);
    return d->pipeBytes;
}

void SimUnit::clearImage()
{
    QMutexLocker locker(&mutex);
    d->bootloader.clearImage();
    d->pipeBytes.clear();
}

void SimUnit::setSilent(bool silent)
{
    QMutexLocker locker(&mutex);
    d->silent = silent;
}

void SimUnit::setBadChecksumReplies(int count)
{
    QMutexLocker locker(&mutex);
    d->badChecksums = count;
}

void SimUnit::setWrongEchoReplies(int count)
{
    QMutexLocker locker(&mutex);
    d->wrongEchoes = count;
}

void SimUnit::setLostPackets(int count)
{
    QMutexLocker locker(&mutex);
    d->lostPackets = count;
}

void SimUnit::queueReplyFrame(const QByteArray &frame)
{
    QMutexLocker locker(&mutex);
    d->queued.append(frame);
}

void SimUnit::powerOffAfterPackets(int count)
{
    QMutexLocker locker(&mutex);
    d->powerOffAfterPackets = count;
}

void SimUnit::dropPipeByteToUnit(int index)
{
    QMutexLocker locker(&mutex);
    // Indexes are relative to the bytes already passed, so index 0 is the next byte sent to the
    // unit.
    d->dropTo.insert(d->toCount + index);
}

void SimUnit::corruptPipeByteToUnit(int index)
{
    QMutexLocker locker(&mutex);
    d->corruptTo.insert(d->toCount + index);
}

void SimUnit::dropPipeByteFromUnit(int index)
{
    QMutexLocker locker(&mutex);
    // Index 0 is the next byte the bootloader produces.
    d->dropFrom.insert(d->fromCount + index);
}

void SimUnit::corruptPipeByteFromUnit(int index)
{
    QMutexLocker locker(&mutex);
    d->corruptFrom.insert(d->fromCount + index);
}

void SimUnit::setCrcErrorFrames(int count)
{
    QMutexLocker locker(&mutex);
    d->bootloader.setCrcErrorFrames(count);
}

void SimUnit::setSilentFrames(int count)
{
    QMutexLocker locker(&mutex);
    d->bootloader.setSilentFrames(count);
}

void SimUnit::setUnknownReplyFrames(int count, quint8 reply)
{
    QMutexLocker locker(&mutex);
    d->bootloader.setUnknownReplyFrames(count, reply);
}

void SimUnit::setWrongHandshakeSums(int count)
{
    QMutexLocker locker(&mutex);
    d->bootloader.setWrongHandshakeSums(count);
}

void SimUnit::powerOffAfterFrames(int count)
{
    QMutexLocker locker(&mutex);
    d->powerOffAfterFrames = count;
}

void SimUnit::setPacketHook(std::function<void(int command)> hook)
{
    QMutexLocker locker(&mutex);
    d->packetHook = std::move(hook);
}

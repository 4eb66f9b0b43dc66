/*
 * Models the serial return path as a queue of bytes, each stamped with the time it reaches the
 * host. send() applies faults, jitter and UART pacing to an answer. It moves each byte to its
 * latency-timer tick or to an earlier full-packet flush, and keeps arrivals in order. take(),
 * available(), nextArrivalUs() and purgeArrived() read that queue against the caller's clock.
 * Faults sit in a vector beside a parallel vector of answer counts, and apply() turns text
 * settings into timing or faults.
 */
#include "sim/simserialline.h"

#include <QList>
#include <QMutexLocker>
#include <algorithm>

namespace {
// The order must match FaultKind: apply() turns a word's index in this array into the enum value.
const char *const FaultWords[] = { "late", "split", "short", "lose" };
} // namespace

void SimSerialLine::setTiming(const Timing &timing)
{
    QMutexLocker locker(&mutex);
    settings = timing;
}

SimSerialLine::Timing SimSerialLine::timing() const
{
    QMutexLocker locker(&mutex);
    return settings;
}

void SimSerialLine::setSeed(quint32 seed)
{
    QMutexLocker locker(&mutex);
    random.seed(seed);
}

void SimSerialLine::addFault(const Fault &fault)
{
    QMutexLocker locker(&mutex);
    faults.push_back(fault);
    // Kept parallel to faults, because takesFault() finds a fault's counter by the fault's index.
    answersSeen.push_back(0);
}

void SimSerialLine::clearFaults()
{
    QMutexLocker locker(&mutex);
    faults.clear();
    answersSeen.clear();
}

int SimSerialLine::faultsLeft() const
{
    QMutexLocker locker(&mutex);
    // Random faults (nth 0) and used-up ones (nth -1) are not counted.
    return static_cast<int>(
        std::count_if(faults.begin(), faults.end(), [](const Fault &f) { return f.nth > 0; }));
}

// Counts the answer for a fault of its request kind; true when the fault hits it.
// A one-off fault is used up (nth becomes -1).
bool SimSerialLine::takesFault(Fault &fault, int request)
{
    if (fault.nth < 0 || (fault.request != AnyRequest && fault.request != request))
        return false;
    // A random fault draws from the seeded generator on every matching answer and is never used
    // up. Percent 0 never hits and 100 always hits.
    if (fault.nth == 0)
        return static_cast<int>(random() % 100) < fault.percent;
    // This index is valid only because send() passes a reference into the faults vector itself.
    const size_t index = static_cast<size_t>(&fault - faults.data());
    // Example: with nth 3 the fault lets the first two answers of its request through and hits the
    // third.
    if (++answersSeen[index] < fault.nth)
        return false;
    fault.nth = -1;
    return true;
}

// The chip passes a byte on at the next tick of its latency timer, or at once
// when its packet is full (the packet's bytes are then counted by the caller).
qint64 SimSerialLine::deliveryUs(qint64 atChipUs) const
{
    if (settings.latencyTimerMs <= 0)
        return atChipUs;
    const qint64 periodUs = settings.latencyTimerMs * 1000LL;
    // Rounds up to the next tick. Example: with a 16 ms timer, a byte reaching the chip at 17500
    // us is delivered at 32000 us; a byte at exactly 16000 us stays at 16000.
    return (atChipUs + periodUs - 1) / periodUs * periodUs;
}

void SimSerialLine::send(const QByteArray &answer, int request, int requestBytes, qint64 nowUs)
{
    QMutexLocker locker(&mutex);
    if (answer.isEmpty())
        return;
    QByteArray out = answer;
    qint64 heldUs = 0;
    int splitAt = -1;
    qint64 splitGapUs = 0;
    // Every matching fault acts on the same answer, in the order the faults were added. Short and
    // Lost cut what the earlier faults left, and a later Split replaces an earlier one.
    for (Fault &fault : faults) {
        if (!takesFault(fault, request))
            continue;
        switch (fault.kind) {
        case FaultKind::Late:
            heldUs += fault.value * 1000LL;
            break;
        case FaultKind::Split:
            // Example: a 9-byte answer splits before index 4, so bytes 0-3 come first and bytes
            // 4-8 follow after the gap.
            splitAt = out.size() / 2;
            splitGapUs = fault.value * 1000LL;
            break;
        case FaultKind::Short:
            out.truncate(qBound(0, fault.value, out.size()));
            break;
        case FaultKind::Lost: {
            const int lost = qBound(0, fault.value, out.size());
            // Removes a run of `lost` consecutive bytes from a random start that keeps the run
            // inside the answer. Example: losing 3 of 10 bytes starts the run anywhere from 0 to
            // 7.
            out.remove(static_cast<int>(random() % (out.size() - lost + 1)), lost);
            break;
        }
        }
    }
    if (settings.jitterMaxUs > 0)
        heldUs += static_cast<qint64>(random() % (settings.jitterMaxUs + 1));

    // The request's bytes reach the dongle first; the answer follows its last one.
    const qint64 byteUs = settings.paced ? ByteUs : 0;
    // Example with pacing on: 5 request bytes at nowUs 1000, with ByteUs 173, start the answer at
    // 1865 plus any hold-back.
    qint64 startUs = nowUs + requestBytes * byteUs + heldUs;
    // An answer never starts before the UART has finished sending the previous one.
    startUs = std::max(startUs, lineFreeUs);
    std::vector<Byte> fresh;
    int inPacket = 0;
    qint64 packetDueUs = -1;
    for (int i = 0; i < out.size(); ++i) {
        if (i == splitAt)
            startUs += splitGapUs;
        // Byte i is complete at the chip after i + 1 byte times; with pacing off, every byte is
        // there at startUs.
        const qint64 atChipUs = startUs + (i + 1) * byteUs;
        const qint64 dueUs = deliveryUs(atChipUs);
        // A new packet starts when the tick changes or when the previous packet has filled up.
        if (dueUs != packetDueUs || inPacket == PacketPayload) {
            packetDueUs = dueUs;
            inPacket = 0;
        }
        ++inPacket;
        fresh.push_back({ out[i], dueUs });
        // The 62 bytes of a full packet leave when its last byte arrives, which can be earlier
        // than their tick.
        if (inPacket == PacketPayload) // a full packet leaves at once
            for (int j = i - PacketPayload + 1; j <= i; ++j)
                fresh[j].atHostUs = std::min(fresh[j].atHostUs, atChipUs);
    }
    // This includes any split gap, because startUs already carries it.
    lineFreeUs = startUs + out.size() * byteUs;
    // Bytes reach the host in order: a later answer never overtakes an earlier one.
    qint64 floorUs = bytes.empty() ? 0 : bytes.back().atHostUs;
    for (Byte &b : fresh) {
        b.atHostUs = std::max(b.atHostUs, floorUs);
        floorUs = b.atHostUs;
        bytes.push_back(b);
    }
}

QByteArray SimSerialLine::take(int maxBytes, qint64 nowUs)
{
    QMutexLocker locker(&mutex);
    QByteArray taken;
    // Stops at the first byte not yet due; because the queue is ordered, nothing behind it is due
    // either.
    while (!bytes.empty() && taken.size() < maxBytes && bytes.front().atHostUs <= nowUs) {
        taken.append(bytes.front().value);
        bytes.pop_front();
    }
    return taken;
}

int SimSerialLine::available(qint64 nowUs) const
{
    QMutexLocker locker(&mutex);
    return static_cast<int>(std::count_if(
        bytes.begin(), bytes.end(), [nowUs](const Byte &b) { return b.atHostUs <= nowUs; }));
}

qint64 SimSerialLine::nextArrivalUs() const
{
    QMutexLocker locker(&mutex);
    return bytes.empty() ? -1 : bytes.front().atHostUs;
}

void SimSerialLine::purgeArrived(qint64 nowUs)
{
    QMutexLocker locker(&mutex);
    while (!bytes.empty() && bytes.front().atHostUs <= nowUs)
        bytes.pop_front();
}

void SimSerialLine::clear()
{
    QMutexLocker locker(&mutex);
    bytes.clear();
    // Resetting lineFreeUs lets the next answer start from its own request alone.
    lineFreeUs = 0;
}

// "latency-timer MS", "paced on|off", "jitter MS", "seed N", "clear-faults",
// "late REQUEST NTH MS", "split REQUEST NTH MS", "short REQUEST NTH KEEP",
// "lose REQUEST NTH COUNT"; REQUEST is a number or "any", NTH a number or
// "random:PERCENT".
bool SimSerialLine::apply(const QByteArray &setting, QString *error)
{
    // simplified() collapses runs of whitespace, so extra spaces between words are accepted.
    const QList<QByteArray> words = setting.simplified().split(' ');
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const auto number = [](const QByteArray &word, int *value) {
        bool valid = false;
        *value = word.toInt(&valid);
        // Only non-negative integers count as numbers.
        return valid && *value >= 0;
    };
    const QByteArray &name = words.first();
    int value = 0;
    if (name == "latency-timer" || name == "jitter" || name == "seed") {
        if (words.size() != 2 || !number(words[1], &value))
            return fail(QStringLiteral("%1 expects a number").arg(QString::fromLatin1(name)));
        QMutexLocker locker(&mutex);
        if (name == "latency-timer")
            settings.latencyTimerMs = value;
        else if (name == "jitter")
            settings.jitterMaxUs = value * 1000;
        else
            random.seed(static_cast<quint32>(value));
        return true;
    }
    if (name == "paced") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            return fail(QStringLiteral("paced expects on or off"));
        QMutexLocker locker(&mutex);
        settings.paced = words[1] == "on";
        return true;
    }
    if (name == "clear-faults") {
        // Any words after clear-faults are ignored.
        clearFaults();
        return true;
    }
    const auto kind = std::find(std::begin(FaultWords), std::end(FaultWords), name);
    if (kind == std::end(FaultWords))
        return fail(QStringLiteral("unknown line setting %1").arg(QString::fromLatin1(name)));
    Fault fault;
    fault.kind = static_cast<FaultKind>(kind - std::begin(FaultWords));
    if (words.size() != 4)
        return fail(QStringLiteral("%1 expects REQUEST NTH VALUE").arg(QString::fromLatin1(name)));
    // The word "any" leaves the request at its AnyRequest default.
    if (words[1] != "any" && !number(words[1], &fault.request))
        return fail(QStringLiteral("bad request %1").arg(QString::fromLatin1(words[1])));
    if (words[2].startsWith("random:")) {
        // Example: "random:25" sets nth 0 and percent 25; mid(7) skips the prefix.
        fault.nth = 0;
        if (!number(words[2].mid(7), &fault.percent) || fault.percent > 100)
            return fail(QStringLiteral("bad chance %1").arg(QString::fromLatin1(words[2])));
    } else if (!number(words[2], &fault.nth) || fault.nth < 1) {
        return fail(QStringLiteral("bad count %1").arg(QString::fromLatin1(words[2])));
    }
    if (!number(words[3], &fault.value))
        return fail(QStringLiteral("bad value %1").arg(QString::fromLatin1(words[3])));
    addFault(fault);
    return true;
}

QString SimSerialLine::help()
{
    return QStringLiteral(
        "Line model of the third-generation dongle (option --line, control line \"line\"):\n"
        "  paced on|off                57600 baud 8N1 both ways (about 174 us a byte)\n"
        "  latency-timer MS            USB-serial packets after MS (1, 16; 0: none) or 62 bytes\n"
        "  jitter MS                   each answer starts up to MS later, at random\n"
        "  seed N                      seed of the random choices\n"
        "  late REQUEST NTH MS         the NTH answer to REQUEST from now is held back MS\n"
        "  split REQUEST NTH MS        ... comes in two parts, MS apart\n"
        "  short REQUEST NTH KEEP      ... is cut short after KEEP bytes\n"
        "  lose REQUEST NTH COUNT      ... loses COUNT bytes on the way\n"
        "  clear-faults                forget the faults not yet applied\n"
        "REQUEST is a request number (32: pass-through, 48: STK500) or \"any\"; NTH may be\n"
        "\"random:PERCENT\" for that chance on every answer.");
}

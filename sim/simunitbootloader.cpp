/*
 * Feeds the unit's serial bootloader one byte at a time: receive sends each byte to the handshake
 * code until the handshake completes, then to the frame code. Handshake state is the step reached
 * plus, for protocol 2, a running sum; completing it switches the phase to Frames. Frame bytes
 * collect until the two big-endian length bytes and that many more have arrived; finishFrame then
 * applies the fault counters before checking the CRC. reset keeps the accepted image and its
 * counters, which only clearImage empties.
 */
#include "sim/simunitbootloader.h"

#include "sim/crc16umts.h"

namespace {
constexpr int LengthBytes = 2;
}

void SimUnitBootloader::configure(const Config &config)
{
    // Any change of protocol restarts the handshake, so a stale step or sum can never carry over.
    cfg = config;
    reset();
}

void SimUnitBootloader::reset()
{
    state = Phase::Handshake;
    step = 0;
    sum = 0;
    frame.clear();
}

void SimUnitBootloader::clearImage()
{
    accepted.clear();
    okFrames = 0;
    badFrames = 0;
    endedFrames = 0;
}

void SimUnitBootloader::setUnknownReplyFrames(int count, quint8 reply)
{
    unknownFrames = count;
    unknownReply = reply;
}

void SimUnitBootloader::dropPartialFrame()
{
    frame.clear();
}

QByteArray SimUnitBootloader::receive(quint8 byte)
{
    return state == Phase::Frames ? frameByte(byte) : handshakeByte(byte);
}

QByteArray SimUnitBootloader::handshakeByte(quint8 byte)
{
    const auto answer = [](quint8 b) { return QByteArray(1, static_cast<char>(b)); };
    // In protocol 1, 0x02 always restarts at step 1, even in the middle of a handshake; any other
    // unexpected byte drops back silently.
    if (cfg.protocol == 1) {
        if (byte == Start) {
            step = 1;
            return answer(AckV1);
        }
        if (step == 1 && byte == SecondV1) {
            step = 2;
            return answer(AckV1);
        }
        if (step == 2 && byte == ThirdV1) {
            state = Phase::Frames;
            frame.clear();
            return answer(AckV1);
        }
        reset();
        return QByteArray();
    }

    // Protocol 2: after 0x02 / 0x07 every byte from the PC must be the running
    // sum of all bytes exchanged so far; the bootloader answers with its first
    // answer byte, its microcontroller id and finally the sum itself.
    if (step > 0 && byte == sum) {
        // With the default config: 0x02 gets 0x07 (sum 0x09). Then 0x09 gets 0x10 (sum 0x22), 0x22
        // gets the id 2 (sum 0x46), and 0x46 gets 0x8C, which completes the handshake.
        sum = static_cast<quint8>(sum + byte);
        quint8 reply = 0;
        if (step == 1) {
            reply = cfg.firstAnswer;
        } else if (step == 2) {
            reply = cfg.mcuId;
        } else {
            reply = sum;
            if (wrongSums > 0) {
                --wrongSums;
                reset(); // the PC starts over with 0x02
                // The answer is off by one, and the reset means the PC must start over from 0x02.
                return answer(static_cast<quint8>(reply + 1));
            }
            state = Phase::Frames;
            frame.clear();
            return answer(reply);
        }
        sum = static_cast<quint8>(sum + reply);
        ++step;
        return answer(reply);
    }
    if (byte == Start) {
        step = 1;
        sum = static_cast<quint8>(Start + AckV2);
        return answer(AckV2);
    }
    reset();
    return QByteArray();
}

QByteArray SimUnitBootloader::frameByte(quint8 byte)
{
    frame.append(static_cast<char>(byte));
    if (frame.size() < LengthBytes)
        return QByteArray();
    // The length is big-endian and counts only the bytes after the two length bytes. For example,
    // 00 03 makes the frame end at its fifth byte.
    const int length = static_cast<quint8>(frame[0]) << 8 | static_cast<quint8>(frame[1]);
    if (frame.size() < LengthBytes + length)
        return QByteArray();
    return finishFrame();
}

QByteArray SimUnitBootloader::finishFrame()
{
    const QByteArray received = frame;
    frame.clear();
    // Counted before any fault applies, so silent and unknown-reply frames still count for
    // powerOffAfterFrames.
    ++endedFrames;
    if (silentFrames > 0) {
        --silentFrames;
        return QByteArray();
    }
    if (unknownFrames > 0) {
        --unknownFrames;
        return QByteArray(1, static_cast<char>(unknownReply));
    }
    // Payload and CRC run through the register end at zero when the CRC matches.
    const bool crcOk = Crc16Umts::of(received.mid(LengthBytes)) == 0;
    const bool forcedError = crcErrorFrames > 0;
    // A forced error is used up even when the CRC is also wrong.
    if (forcedError)
        --crcErrorFrames;
    if (forcedError || !crcOk) {
        ++badFrames;
        return QByteArray(1, static_cast<char>(FrameCrcError));
    }
    // The length bytes are stored with the payload, so the image holds whole frames.
    accepted.append(received);
    ++okFrames;
    return QByteArray(1, static_cast<char>(FrameOk));
}

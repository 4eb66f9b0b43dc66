#pragma once

#include <QByteArray>
#include <QtGlobal>

// The unit's serial bootloader, byte by byte: the handshake of protocol 1
// (0x02, 0x47, 0x11 each acknowledged 0x06) or protocol 2 (0x02 answered
// 0x07, then three rounds of the running sum: the first answer, the
// microcontroller id, the sum itself), then frames of two length bytes and L
// bytes ending in their CRC-16/UMTS, answered 0x11 or 0x22.
class SimUnitBootloader
{
public:
    static constexpr quint8 Start = 0x02;
    static constexpr quint8 AckV1 = 0x06;
    static constexpr quint8 AckV2 = 0x07;
    static constexpr quint8 SecondV1 = 0x47;
    static constexpr quint8 ThirdV1 = 0x11;
    static constexpr quint8 FrameOk = 0x11;
    static constexpr quint8 FrameCrcError = 0x22;

    struct Config
    {
        int protocol = 2;
        quint8 mcuId = 2;
        quint8 firstAnswer = 0x10;
    };

    enum class Phase { Handshake, Frames };

    void configure(const Config &config);
    void reset(); // back to waiting for 0x02; the image is kept
    // One byte from the PC; returns what the bootloader answers (maybe nothing).
    QByteArray receive(quint8 byte);
    // Drops a partly received frame (the PC went quiet).
    void dropPartialFrame();

    Phase phase() const { return state; }
    bool handshakeStarted() const { return step > 0 || state == Phase::Frames; }
    int protocolCompleted() const { return state == Phase::Frames ? cfg.protocol : 0; }
    QByteArray image() const { return accepted; }
    void clearImage();
    int framesAccepted() const { return okFrames; }
    int framesRejected() const { return badFrames; }

    // Faults.
    void setCrcErrorFrames(int count) { crcErrorFrames = count; }
    void setSilentFrames(int count) { silentFrames = count; }
    void setUnknownReplyFrames(int count, quint8 reply);
    void setWrongHandshakeSums(int count) { wrongSums = count; }
    // Counts frames that ended (answered or not); lets the unit fail after one.
    int framesEnded() const { return endedFrames; }

private:
    QByteArray handshakeByte(quint8 byte);
    QByteArray frameByte(quint8 byte);
    QByteArray finishFrame();

    Config cfg;
    Phase state = Phase::Handshake;
    int step = 0; // handshake step reached
    quint8 sum = 0; // protocol 2 running sum
    QByteArray frame; // frame being received
    QByteArray accepted;
    int okFrames = 0;
    int badFrames = 0;
    int endedFrames = 0;
    int crcErrorFrames = 0;
    int silentFrames = 0;
    int unknownFrames = 0;
    quint8 unknownReply = 0x33;
    int wrongSums = 0;
};

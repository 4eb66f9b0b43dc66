#pragma once

#include "sim/simunitmodel.h"

#include <QByteArray>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>
#include <functional>
#include <memory>

class Clock;
class SimUnitBootloader;

// A simulated Ravix transceiver unit at the far end of a dongle's DMX cable.
// It answers command packets (start code 0xCC) in its DMX output, keeps working
// settings and a permanent store, counts its uptime on the clock, and runs a
// serial bootloader after power-on and after the reboot command. Thread-safe.
class SimUnit
{
public:
    enum class Mode { Off, Application, Bootloader };

    // Commands the unit knows.
    static constexpr int CmdSetMask24Legacy = 1;
    static constexpr int CmdGetStatus = 2; // the dongle's default output asks for it
    static constexpr int CmdGetHopTableLegacy = 4;
    static constexpr int CmdGetCapabilities = 9;
    static constexpr int CmdGetDeviceInfo = 10;
    static constexpr int CmdGetSettings = 12;
    static constexpr int CmdSetSettings = 13;
    static constexpr int CmdGetMask24 = 14;
    static constexpr int CmdSetMask24 = 15;
    static constexpr int CmdGetMask58 = 16;
    static constexpr int CmdSetMask58 = 17;
    static constexpr int CmdGetHopTable = 18;
    static constexpr int CmdGetAdaptiveMask = 20;
    static constexpr int CmdGetRadioId = 22;
    static constexpr int CmdGetDeviceLabel = 24;
    static constexpr int CmdSetDeviceLabel = 25;
    static constexpr int CmdStartLiveData = 30;
    static constexpr int CmdStore = 40;
    static constexpr int CmdReboot = 42;
    static constexpr quint8 RebootIntoBootloader = 10; // slot 6 of the reboot command

    // The unit starts powered, cabled and running its application.
    SimUnit(const SimUnitModel &model, Clock *clock);
    ~SimUnit();
    SimUnit(const SimUnit &) = delete;
    SimUnit &operator=(const SimUnit &) = delete;

    // Cable and power.
    void setCabled(bool cabled);
    bool isCabled() const;
    void powerOn(); // starts in the bootloader for the model's boot window
    void powerOff();
    void powerCycle(); // off and on again: working settings come back from the store
    bool isPowered() const;
    Mode mode() const;

    // Model and state.
    SimUnitModel model() const;
    void setModel(const SimUnitModel &model); // identity and capabilities; settings untouched
    SimUnitSettings workingSettings() const;
    SimUnitSettings storedSettings() const;
    void setWorkingSettings(const SimUnitSettings &settings);
    void setStoredSettings(const SimUnitSettings &settings);
    int storeCount() const; // how often command 40 arrived
    quint32 uptimeSeconds() const;
    bool isLiveDataOn() const;

    // Packets received (valid ones only), newest last.
    QList<int> receivedCommands() const;
    QList<QByteArray> receivedPackets() const; // slots 0..L+1 of each
    int ignoredPackets() const; // 0xCC frames dropped (bad checksum, unknown command ...)
    void clearReceived();

    // DMX side, used by the dongle.
    void receiveDmx(const QByteArray &frame); // a frame the dongle put on the wire
    // The dongle's output as it is transmitted continuously: a unit that has not
    // seen a frame since it started takes this one.
    void hearDmx(const QByteArray &frame);
    bool isTransmitting() const; // powered, cabled, application running, not silent
    QByteArray transmittedFrame() const; // its DMX output now (empty: none)

    // Serial pipe, used by the dongle in updater mode: bytes for the bootloader,
    // returns the bytes it answers.
    QByteArray pipeIn(const QByteArray &bytes);

    // The bootloader's view of an upload.
    QByteArray receivedImage() const; // the accepted frames, length bytes included
    int framesAccepted() const;
    int framesRejected() const; // answered 0x22
    int bootloaderProtocolSeen() const; // handshake completed: 1 or 2; 0 otherwise
    QByteArray pipeBytesReceived() const; // every byte that reached the bootloader
    void clearImage();

    // Faults on demand.
    void setSilent(bool silent); // no DMX output at all
    void setBadChecksumReplies(int count); // the next count replies carry a wrong checksum
    void setWrongEchoReplies(int count); // the next count replies echo command + 1
    void setLostPackets(int count); // the next count packets never reach the unit
    void queueReplyFrame(const QByteArray &frame); // the next reply is exactly this frame
    void powerOffAfterPackets(int count); // power fails right after the count-th packet
    void dropPipeByteToUnit(int index); // index-th byte from now towards the unit is lost
    void corruptPipeByteToUnit(int index); // ... arrives inverted
    void dropPipeByteFromUnit(int index); // index-th byte from now from the unit is lost
    void corruptPipeByteFromUnit(int index); // ... arrives inverted
    void setCrcErrorFrames(int count); // the next count frames are answered 0x22
    void setSilentFrames(int count); // the next count frames get no answer
    void setUnknownReplyFrames(int count, quint8 reply = 0x33);
    void setWrongHandshakeSums(int count); // the next count protocol-2 sums are wrong
    void powerOffAfterFrames(int count); // power fails right after the count-th frame
    // Called after every valid packet, with the unit locked.
    void setPacketHook(std::function<void(int command)> hook);

private:
    struct Private;
    mutable QRecursiveMutex mutex;
    std::unique_ptr<Private> d;
};

#pragma once

#include "sim/simfailureplan.h"
#include "sim/simrequest.h"

#include <QByteArray>
#include <QList>
#include <QRecursiveMutex>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>

class Clock;
class SimSerialLine;
class SimUnit;

// A simulated Ravix dongle of any generation: the firmware side of the request
// table, its DMX output and input buffers, the serial pass-through to the unit
// and, for the third generation, the 8-byte serial framing and the STK500
// bootloader. It is plugged into a SimUsbHost (generations 1 and 2) or stands
// behind a SimSerialDevice (generation 3). Thread-safe.
class SimDongle
{
public:
    enum class Generation { V1Updater, V2, V3 };
    enum class Mode { Normal, Bootloader };

    // How an exchange ended, for the carriage to turn into its own result.
    enum class Outcome {
        Ok,
        Failed, // injected failure
        Silent, // the dongle does not answer (the carriage waits its time-out)
        Stall, // request not known to this firmware (libusb: broken pipe)
        Gone, // unplugged
    };

    struct Version
    {
        int major = 0;
        int minor = 0;
        int build = 0;
    };

    static constexpr quint16 VendorId = 0x16C0;
    static constexpr quint16 ProductIdV1 = 0x05E1;
    static constexpr quint16 ProductIdV2 = 0x05DC;
    static constexpr int DmxSlots = 513; // start code slot and 512 data slots
    static constexpr int ReplySize = 8;
    static constexpr int PassThroughRequest = 32; // v2: 32 + n; v3: the header's request byte
    using Reply = std::array<quint8, ReplySize>;

    SimDongle(Generation generation, Clock *clock);
    ~SimDongle();
    SimDongle(const SimDongle &) = delete;
    SimDongle &operator=(const SimDongle &) = delete;

    Generation generation() const { return gen; }
    quint16 productId() const; // libusb generations only
    Clock *clock() const { return clk; }

    // Versions the firmware reports (requests 16, 18 and 28).
    void setFirmwareVersion(int major, int minor, int build);
    Version firmwareVersion() const;
    void setBootloaderVersion(int major, int minor, int build);
    Version bootloaderVersion() const;
    void setHardwareVersion(int revision);
    int hardwareVersion() const;
    void setUsbStrings(const QByteArray &manufacturer, const QByteArray &product);
    QByteArray usbString(int index) const; // descriptor 1 manufacturer, 2 product

    // Plugging. Every plug (and every re-enumeration) is a new USB device.
    void plug();
    void unplug();
    bool isPlugged() const;
    quint64 attachment() const; // identity of the current enumeration, 0 when unplugged
    static quint64 nextAttachmentId(); // shared by every simulated USB device
    void unplugAfterRequests(int count); // unplug right after the count-th request from now

    // Normal firmware or its bootloader. A v3 dongle in its bootloader answers
    // the STK500 sign-on; a libusb dongle in its bootloader stalls every request.
    Mode mode() const;
    void setMode(Mode mode);
    void leaveBootloader(); // restarts into the normal firmware (as after programming)
    // usb_open / open-by-description fails, with errno error (EACCES: no
    // permission, EBUSY: the port is held by another program).
    void setOpenRefused(bool refused, int error = EACCES);
    bool isOpenRefused() const;
    int openRefusedError() const;

    // The unit at the far end of the DMX cable (null: nothing cabled).
    void connectUnit(SimUnit *unit);
    SimUnit *unit() const;
    // Answer bytes 1 and 2 of the unit-info request while a unit answers.
    void setUnitPresentCode(int code);
    void setInterfaceState(int state);
    // Virtual ms from an input swap until a fresh frame is ready (firmware 2 and up).
    void setReadyLatencyMs(int ms);
    // Virtual ms every exchange costs on the carriage; keeps polling loops moving.
    void setTransferCostMs(int ms);
    int transferCostMs() const;
    void setSilent(bool silent); // the firmware hangs: no answers at all
    // The firmware hangs as it does in the field: the port stays open and
    // takes bytes, nothing comes back, until the dongle is unplugged and
    // plugged again (a restart of the firmware).
    void hangFirmware();
    void hangFirmwareAfterRequests(int count); // hangs right after the count-th request from now
    bool isFirmwareHung() const;
    // A board that resets when DTR changes, as boards programmed with
    // avrdude's arduino programmer often do: every change of the DTR line
    // restarts the firmware, which then answers nothing for bootMs (its
    // bootloader waiting for a programmer). Off by default.
    void setResetOnDtrChange(bool reset, int bootMs = 1000);
    void setDtr(bool asserted); // the line as the PC's serial port drives it
    bool dtr() const;
    int dtrResets() const;

    // Firmware state, for tests.
    bool isDmxOn() const;
    bool isUpdaterMode() const;
    int rebootCount() const;
    QByteArray outputBuffer() const; // the buffer slot writes go to (513 slots)
    QByteArray transmittedFrame() const; // the frame last put on the wire (513 slots)
    QByteArray inputBuffer() const; // the current input frame (513 slots)
    bool isInputReady() const;
    QByteArray passThroughToUnit() const; // every pass-through byte the dongle received
    int configuration() const; // set by usb_set_configuration, -1 before
    int claimedInterface() const; // -1 before usb_claim_interface

    // The request log.
    QList<SimRequest> requests() const;
    QList<SimRequest> requestsWithCode(int request) const; // vendor requests only
    int requestCount() const;
    void clearRequests();
    // Keeps only the newest `count` entries (-1: all), for long simulated sessions.
    void setRequestLogLimit(int count);
    // Called after each logged request, on the calling thread, with the dongle locked.
    void setRequestHook(std::function<void(const SimRequest &)> hook);

    // Failure injection over the numbered requests (vendor requests, pass-through
    // and bulk writes, in the order received; numbering starts at 1 at construction).
    SimFailurePlan &failures();

    // Carriage entry points (SimUsbHost, SimSerialDevice).
    Outcome vendorRequest(int request, int dataA, int dataB, Reply *reply);
    Outcome passThroughOut(int request, int value, int index, const QByteArray &dataStage);
    Outcome bulkWrite(int endpoint, const QByteArray &bytes);
    void setConfiguration(int configuration);
    void claimInterface(int interface);
    // The v3 serial line: bytes from the PC and bytes waiting for it.
    void serialWrite(const QByteArray &bytes, bool baudRateMatches);
    QByteArray serialTake(int maxBytes); // what has reached the PC
    int serialWaiting() const;
    // When the first byte not yet taken reaches the PC (clock ms, rounded up;
    // perhaps already past), -1 when none is left.
    qint64 serialNextArrivalMs() const;
    // The line between the dongle and the PC: its timing and faults.
    SimSerialLine &serialLine();
    void serialPurgeReceive();
    bool takeSerialError(); // an injected failure makes the next read fail
    void queueSerialBytes(const QByteArray &bytes); // extra bytes, as if the dongle sent them
    static constexpr unsigned SerialBaudRate = 57600;

private:
    struct Private;
    static const QByteArray &defaultOutput(); // a protocol-0 query for the unit's status
    void powerUp();
    QByteArray captureUnitFrame() const;
    void refreshInput() const;
    void transmit();
    void enterBootloader();
    void forwardToUnit(const QByteArray &bytes);
    Outcome execute(int request, int dataA, int dataB, Reply *reply);
    Outcome handle(SimRequest request, Reply *reply);
    Outcome bulk(int endpoint, const QByteArray &bytes);
    void discardSerial(const QByteArray &bytes);
    void sendToPc(const QByteArray &bytes, int request, int requestBytes);
    void serialFrame(const QByteArray &frame);
    void finishPassThrough();
    void stkByte(char byte);
    void appendToLog(const SimRequest &request, bool append = true);

    Generation gen;
    Clock *clk;
    mutable QRecursiveMutex mutex;
    std::unique_ptr<Private> d;
};

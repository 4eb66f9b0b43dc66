#pragma once

#include "usbd/commandpacket.h"
#include "usbd/dongletype.h"
#include "usbd/serialdevice.h"
#include "usbd/usbhost.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class Clock;
class QMutex;

// The one transport to the USB dongle: finds and supervises dongles and the
// unit behind them on single-shot timers, carries the dongle's vendor
// requests, exchanges DMX buffers, sends command packets and checks replies,
// and offers the serial pass-through for firmware uploads.
//
// The window and the upload worker read and write the public members directly.
// Every exchange with the dongle is serialised by the recursive usbLock. The
// flags the window reads at any time (dongle type, protocol, unit attached,
// live data) are atomic, as a pass may be running on another thread.
class Usbd : public QObject
{
    Q_OBJECT

public:
    // Null seams mean the production ones: libusb, the tty serial layer and
    // the real clock.
    explicit Usbd(UsbHost *usbHost = nullptr, SerialDevice *serialDevice = nullptr,
        Clock *clock = nullptr, QObject *parent = nullptr);
    ~Usbd() override;

    QMutex *usbLock; // recursive
    unsigned char dmxInBuffer[CommandPacket::BufferSize] {};
    unsigned char packetBuffer[CommandPacket::BufferSize] {};
    std::atomic<int> usbDongleType { DongleNone };
    std::atomic<int> liveDataEnabled { 0 };
    quint16 crc = 0;
    int comPortNumber = -1;
    int dongleVersionMajor = -1;
    int dongleVersionMinor = -1;
    int dongleVersionBuild = -1;
    int bootloaderVersionMajor = 0;
    int bootloaderVersionMinor = 0;
    int bootloaderVersionBuild = 0;
    int dongleHardwareVersion = -1;
    std::atomic<int> protocolVersion { -1 };
    std::atomic<bool> unitAttached { false };
    UsbHandle usbHandle = nullptr;
    SerialHandle ftHandle = nullptr;
    int ftStatus = SerialStatus::Ok;

    bool isDongleOpen() const { return usbDongleType != DongleNone; }
    bool isUnitAttached() const { return unitAttached; }
    // errno of the serial dongle's last failed open (0 when none failed), for
    // telling the user about permissions or a port held by another program.
    int serialOpenError() const;
    // The device path of that failed open (/dev/ttyUSB7), empty when unknown.
    QString serialOpenPath() const;
    // Device path of the open serial dongle, empty when none is open or the
    // platform names its ports by number only (then comPortNumber tells it).
    QString serialPortPath() const;

    // False once no request to the open dongle has been answered for
    // NotAnsweringMs of clock time (its firmware has hung: the port is open,
    // nothing comes back); true again at its next answer or when a dongle is
    // (re)opened. Supervision treats a dongle that does not answer as gone.
    bool isDongleAnswering() const { return dongleAnswering; }
    static constexpr int NotAnsweringMs = 1000;
    // Whether answers of the serial dongle that did not come in time are
    // still awaited: until they come, a serial byte poll is not sent (it
    // returns -1 after its time-out), as its answer could not be told from
    // theirs. Call with usbLock held.
    bool isLateAnswerAwaited() const { return owedAnswerBytes > 0; }

    int usb_control_wrapper(UsbHandle dev, int requesttype, int request, int value, int index,
        char *bytes, int size, int timeout);
    int usbSimpleRequest(int request, char *buffer, int timeout, int dataA = 0, int dataB = 0);
    int usbSerialOutRequest(int size, char *buffer, int timeout);

    // Where the discovery and supervision passes run: by default on the
    // thread whose timer started them. The window hands each pass to its link
    // thread, so a slow or silent dongle never holds up its event loop; the
    // runner returns once the pass has ended. Whatever a pass tells its
    // listeners (signals, the next pass's timer) reaches them after it has
    // ended, on the thread that started it, in the order it happened.
    using PassRunner = std::function<void(const std::function<void()> &pass)>;
    void setPassRunner(PassRunner runner);

signals:
    void deviceEvent(QString device, QString event);
    void dmxEvent(QString event);
    void slotInformation(int slot, int value);
    void dmxDeployed();
    void errorEvent(QString errorId, QString errorMsg);
    void ravixInfo(bool connected, QString interfaceVersion);
    void usbAttached();
    void usbDetached();
    void dmxAttached();
    void dmxDetached();
    void shutdownApplication();
    void updateLiveData();
    void showDongleVersion();
    void showProtocolVersion(int version);

    // ---- Access problems (usbd/usbd_discovery.cpp) ----
    // A dongle is present but cannot be opened: error is its errno, e.g.
    // EACCES or EPERM (no permission on its device node), EBUSY (another
    // program holds the port), ENOENT or ENOTTY (the port named by
    // RAVIX_DONGLE_PORT is missing or no serial port). device names the
    // dongle for the user, with its port when known, dongleType (DongleV2,
    // DongleV1Updater, DongleV3) says which transport it needs. Emitted once
    // per plug-in, from the event loop.
    void accessDenied(QString device, int dongleType, int error);

    // ---- A dongle that stops answering (usbd/usbd_answering.cpp) ----
    // Emitted once when the open dongle has answered no request for
    // NotAnsweringMs (see isDongleAnswering): on the thread whose request
    // found it out (the link thread or the upload worker) with usbLock held,
    // or after the supervision pass that found it out.
    void dongleNotAnswering();
    // The dongle that did not answer has answered a request again.
    void dongleAnswersAgain();

public slots:
    // Discovery and supervision (each pass schedules its own successor).
    void scanUSB();
    void checkUSBDevice();
    void closeUSBDevice();
    void setProtocolVersion(int version);
    void handleDeviceEvent(QString device, QString event);
    void handleErrorEvent(QString errorId, QString errorMsg);
    void getUSBStatus() { }
    void getRadioStatus() { }

    // Control requests and versions.
    void getDongleVersion();
    void getDongleBootloaderVersion();
    int getDongleHardwareVersion();
    void dmxOff();
    void initDongleDMX();
    void restoreDefaultBuffer();
    void getRavixInfo();
    void rebootDongle();
    int enterUpdaterMode();

    // DMX buffer exchange.
    void setDmxSlot(int slot, int value);
    void getDmxSlot(int slot);
    void swapDmxOutBuffer();
    void swapDmxOutBufferAndWait();
    void swapDmxInBuffer();
    int swapDmxInBufferAndWait(int timeout);
    int swapDmxInBufferAndWait();
    void defaultBufferToDmx();
    int getDongleBufferSlot(int buffer, int slot);
    int getDmxInBuffer();
    int direct_dmxInBufferReady();
    int direct_getDmxSlot(int slot);
    // 0 when the seven slots were copied, -1 when the request failed.
    int direct_getDmxSlotBulk(int slot, quint8 *buffer);

    // Command packets.
    int sendPacketWithCRC();
    void sendPacket();
    int checkIntegrity();
    int runDmxCommand(int command);
    void CRC16C_reset();
    void CRC16C_addByte(signed char byte);

    // Serial pass-through and the dongle's own bootloader.
    int serialDataOut(int bytesToSend, char *data);
    int serialDataIn();
    void serialDataFlushOutBuffer();
    void serialDataFlushInBuffer();
    int checkDongle3Boot();
    void enterDongleBootloader();

private:
    void runDiscoveryPass();
    bool openSerialDongle();
    bool openLibUsbDongle();
    void runSupervisionPass();
    bool dongleIsPresent();
    void queryUnit();
    void attachUnit();
    void schedulePass(int ms, void (Usbd::*pass)());
    // Runs one pass under usbLock through the pass runner, then delivers
    // what it announced. A pass finding usbLock taken gives up (the upload
    // worker or the dongle update holds it; whoever holds it restarts discovery).
    void runPass(void (Usbd::*pass)());
    // Emits now, or, during a pass, once the pass has ended (see PassRunner).
    void announce(std::function<void()> effect);
    PassRunner passRunner;
    // The thread that starts passes only: a pass is running or delivering,
    // and the one asked for meanwhile.
    bool passInHand = false;
    void (Usbd::*passWanted)() = nullptr;

    // A request whose failure emits errorEvent(errorTag, ...); result as usbSimpleRequest.
    int request(int code, char *reply, const char *errorTag, int dataA = 0, int dataB = 0,
        int timeout = 1000);
    int libUsbRequest(int request, char *buffer, int timeout, int dataA, int dataB);
    int serialRequest(int request, char *buffer, int dataA, int dataB, int timeout);
    // One exchange on the serial line: out goes out whole, then up to
    // answerSize bytes are awaited. The bytes received, or -1 when the port failed.
    int serialExchange(const QByteArray &out, char *answer, int answerSize, unsigned readMs);
    // Writes a request whole; false (logged) when the port failed.
    bool writeSerialRequest(const QByteArray &out);
    int readOwnAnswer(char *answer, int answerSize, unsigned readMs);
    // A pass-through sent while whole answers are still owed; see usbd_serialline.cpp.
    int passThroughPastLateAnswers(const QByteArray &out, unsigned readMs);
    // serialExchange: what came was dropped as an answer given up on earlier.
    static constexpr int DroppedAsStraggler = -2;
    // ---- Keeping answers paired with requests (usbd/usbd_serialline.cpp); under usbLock ----
    void oweAnswerBytes(int missingBytes, bool cutShort);
    // True when the next request may go out; false when budgetMs (-1: no
    // budget) ran out while the owed answers are still awaited.
    bool settleSerialLine(qint64 budgetMs = -1);
    // Owed answers that are all missing whole, none cut short.
    bool wholeAnswersOwed() const;
    void drainSerialLine();
    int owedAnswerBytes = 0; // of answers that did not come in time
    qint64 owedSinceMs = -1; // when the first of them was due, or bytes of them last came
    bool owedAnswerCutShort = false; // part of an answer came
    int owedPassThroughAnswers = 0; // of the owed answers, while there are any
    bool strayAnswerPossible = false; // the next bytes may be an answer given up on
    void reportError(const char *errorTag);
    void finishVersionReadOut();
    void writePacketSlots(int length);
    int runDmxCommandProtocol0(int command);
    int runDmxCommandProtocol1(int command);

    std::unique_ptr<UsbHost> ownedUsbHost;
    std::unique_ptr<SerialDevice> ownedSerialDevice;
    UsbHost *usbHost;
    SerialDevice *serialDevice;
    Clock *clock;

    // Kept per instance rather than static so independent instances (tests)
    // do not share them; the program has exactly one Usbd, so they still
    // survive dongle changes as the supervision needs.
    int infoPollCounter = 0; // passes since the last unit-info query
    int unitMissCounter = 0; // consecutive unit-info replies without a unit

    // Only the most recently scheduled pass runs, so an explicit restart of
    // discovery or supervision never leaves two timer chains running.
    quint64 passToken = 0;

    // A libusb dongle that this program closed itself (after a failed upload)
    // is still on the bus, so libusb reports no change to the next scan; the
    // next scan walks the device list anyway, to open it again.
    bool libUsbDongleClosed = false;

    // ---- Answers and silence (usbd/usbd_answering.cpp); under usbLock ----
    void noteAnswered();
    void noteUnanswered(qint64 requestStartedMs);
    void resetAnswering();
    // Supervision's part: the unit counts as gone while the dongle is silent.
    void detachUnitOfSilentDongle();
    std::atomic<bool> dongleAnswering { true };
    qint64 silentSinceMs = -1; // start of the first unanswered request since the last answer

    // ---- Access problems: once per plug-in (usbd/usbd_discovery.cpp) ----
    void noteSerialOpenFailure(int error);
    void noteLibUsbOpenFailure(const UsbDeviceEntry &entry, int error);
    void forgetUnlistedUsbDevices(const std::vector<UsbDeviceEntry> &listed);
    void reportAccessDenied(const QString &device, int dongleType, int error);
    // The error already reported for the serial dongle; 0 once it is gone or opened.
    int reportedSerialError = 0;
    // libusb devices already reported, kept while the bus still lists them.
    std::vector<const void *> deniedUsbDevices;
};

#pragma once

#include "firmware/bootloaderupload.h"
#include "firmware/rfp.h"
#include "usbd/clock.h"

#include <QThread>
#include <atomic>
#include <memory>

class BootloaderLink;
class Usbd;

// The worker thread that writes a firmware package block into the unit's
// bootloader. It holds the transport's usbLock from the start of a run to its
// end and reports to the window only by signals, which reach the GUI thread
// queued; it never touches a widget.
class SerialThread : public QThread, private UploadListener
{
    Q_OBJECT

public:
    explicit SerialThread(Clock &clock = Clock::real(), QObject *parent = nullptr);
    // Asks a running upload to stop and waits for it, so usbLock is always released.
    ~SerialThread() override;

    // The dongle transport to upload through (not owned). Set before the first start.
    void setUsbd(Usbd *usbd);
    // Any other pipe to the unit (not owned), in place of setUsbd().
    void setLink(BootloaderLink *link);
    // The package the next run uploads from; load it before startProcess().
    RFP *package() { return &firmwarePackage; }

    // The run's outcome, besides those of BootloaderUpload::UploadResult,
    // when a unit this program rebooted into its bootloader never answered
    // the handshake within the bound below.
    static constexpr int BootloaderSilent = 7;
    // A unit rebooted by the program starts its bootloader at once and keeps
    // it open for about two seconds; past this the reboot did not happen.
    static constexpr qint64 RebootedUnitHandshakeMs = 5000;

    // Whether an open dongle of this type can carry an upload: the second-
    // and third-generation dongles. The first-generation updater dongle has
    // no pass-through to the unit (nothing would reach the bootloader), and
    // with none open or a dongle in its own bootloader nothing is carried.
    static bool dongleCarriesUpload(int dongleType);
    // Why an upload is refused over a dongle that cannot carry it.
    static QString dongleCannotCarryUploadText();

    // Bounds the handshake of the next runs: 0 (the default) waits until the
    // user cancels, as for a unit that the user powers on by hand; a unit the
    // program rebooted gets RebootedUnitHandshakeMs.
    void setHandshakeLimitMs(qint64 ms) { handshakeLimitMs = ms; }

    // Outcome of the last run (BootloaderUpload::UploadResult or
    // BootloaderSilent); read it after finished().
    int result() const { return uploadResult.load(); }
    // The microcontroller id the unit's bootloader gave in the last run, -1
    // when its handshake did not complete; read it after finished().
    int handshakeMcuId() const { return bootloaderMcuId.load(); }
    // The window writes Canceled here before it asks the run to stop.
    void setResult(int value) { uploadResult.store(value); }

public slots:
    // Clears a pending stop and the last outcome, resets the handshake and starts the thread.
    void startProcess();
    // Asks the run to end at its next pass; does not wait.
    void stopProcess();
    void startSync();

signals:
    void initUpdaterProgressBar(int range);
    void setUpdaterProgressBar(int value);
    // New text for the update status label and for the Start/Cancel button.
    void updaterStatusChanged(const QString &text);
    void updaterStartTextChanged(const QString &text);

protected:
    void run() override;

private:
    void statusText(const QString &text) override;
    void startButtonText(const QString &text) override;
    void progressRange(int range) override;
    void progressValue(int value) override;

    class WatchedLink;
    friend class WatchedLink;

    Clock &clock;
    RFP firmwarePackage;
    qint64 handshakeLimitMs = 0;
    std::atomic_bool stopRequested { false };
    // Set on the worker thread when the frame phase begins.
    std::atomic_bool handshakeDone { false };
    std::atomic_int uploadResult { BootloaderUpload::UploadComplete };
    std::atomic_int bootloaderMcuId { -1 };
    BootloaderUpload upload;
    std::unique_ptr<BootloaderLink> usbdLink;
    BootloaderLink *link = nullptr;
};

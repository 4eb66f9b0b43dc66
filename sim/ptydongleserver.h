#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

class SimDongle;

// Serves a simulated third-generation dongle on a pseudo-terminal, so that the
// real serial layer can open its slave side as if it were the dongle's
// USB-serial port. Bytes from the other side go into the dongle's serial line
// as soon as they arrive and its answers go straight back; the loop sleeps in
// poll() in between. The other side may close and reopen the device as often
// as it likes; "unplugging" closes the pseudo-terminal, which the other side
// sees as a hang-up, and "plugging" opens a fresh one. The dongle's DTR line
// follows the other side as a tty's does: raised when it opens the device,
// dropped when it closes it with HUPCL set.
class PtyDongleServer
{
public:
    // While the other side has the device closed, the master reports a
    // hang-up on every poll; it is looked at again after this pause.
    static constexpr int PeerClosedRetryMs = 10;

    explicit PtyDongleServer(SimDongle *dongle); // not owned; must outlive the server
    ~PtyDongleServer();
    PtyDongleServer(const PtyDongleServer &) = delete;
    PtyDongleServer &operator=(const PtyDongleServer &) = delete;

    // A symbolic link kept pointing at the current device while plugged, so
    // the other side can find the dongle again after an unplug and a plug.
    void setLinkPath(const QString &path);
    // The dongle reads only bytes sent at its own line speed; with this set
    // it reads them at any speed the other side has chosen.
    void setAnyBaudRate(bool any);

    // Opens a fresh pseudo-terminal and plugs the dongle in behind it.
    bool plug(QString *error = nullptr);
    // Closes the pseudo-terminal and unplugs the dongle.
    void unplug();
    bool isPlugged() const { return master >= 0; }
    QString devicePath() const { return slavePath; }
    // The other side has the device closed (it is not told before the first open).
    bool isPeerClosed() const;

    // Unplugs by itself after ms of real time from now (-1: never); the
    // listener hears of it.
    void unplugAfter(int ms);
    void setUnplugListener(std::function<void()> listener);

    // Serves until stop(), a byte on stopFd (a signal handler's pipe) or the
    // end of the control input. Each complete line read from controlFd (-1:
    // none) goes to onLine, without its line end. A control input that cannot
    // be read (a background process's terminal) is no longer watched.
    void serve(int controlFd, int stopFd, const std::function<void(const QByteArray &)> &onLine);
    void stop() { stopping = true; }

private:
    // Reads the control input and hands on its complete lines; false at its end.
    bool takeControlInput(int *controlFd, const std::function<void(const QByteArray &)> &onLine);
    void readFromPeer();
    void notePeerClosed();
    void writeToPeer();
    bool lineSpeedMatches() const;
    bool linkIsOurs() const;
    void pointLinkAt(const QString &target);
    void removeLink();
    void unplugNow();

    SimDongle *dongle;
    int master = -1;
    QString slavePath;
    QString linkPath;
    bool anyBaudRate = false;
    bool peerClosed = false; // the other side has the device closed
    qint64 peerCheckAt = 0; // when to look at a closed device again
    QByteArray unsent; // answers the other side has not taken yet
    QByteArray controlText; // control input not yet ended by a line end
    qint64 unplugAt = -1;
    std::function<void()> unplugListener;
    bool stopping = false;
};

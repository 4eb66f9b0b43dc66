#include "sim/ptydongleserver.h"

#include "sim/simdongle.h"
#include "usbd/clock.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int ReadChunk = 4096;
constexpr int PathBufferSize = 128;
constexpr short HangUp = POLLHUP | POLLERR | POLLNVAL;

QString systemError(const char *call)
{
    return QStringLiteral("%1: %2").arg(
        QLatin1String(call), QString::fromLocal8Bit(strerror(errno)));
}

// Drops a line end and a carriage return before it.
QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

PtyDongleServer::PtyDongleServer(SimDongle *dongle) : dongle(dongle) { }

PtyDongleServer::~PtyDongleServer()
{
    if (isPlugged())
        unplug();
}

void PtyDongleServer::setLinkPath(const QString &path)
{
    linkPath = path;
    if (isPlugged())
        pointLinkAt(slavePath);
}

void PtyDongleServer::setAnyBaudRate(bool any)
{
    anyBaudRate = any;
}

bool PtyDongleServer::plug(QString *error)
{
    if (isPlugged())
        return true;
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError("posix_openpt");
        return false;
    }
    char name[PathBufferSize] = {};
    termios line {};
    const char *failed = grantpt(fd) != 0       ? "grantpt"
        : unlockpt(fd) != 0                     ? "unlockpt"
        : ptsname_r(fd, name, sizeof name) != 0 ? "ptsname_r"
        : tcgetattr(fd, &line) != 0             ? "tcgetattr"
                                                : nullptr;
    if (!failed) {
        // Raw from the start: an echoing line would hand the dongle's answers
        // back to it as requests before the other side sets its own mode.
        cfmakeraw(&line);
        if (tcsetattr(fd, TCSANOW, &line) != 0)
            failed = "tcsetattr";
    }
    if (failed) {
        if (error)
            *error = systemError(failed);
        ::close(fd);
        return false;
    }
    master = fd;
    slavePath = QString::fromLocal8Bit(name);
    peerClosed = false;
    unsent.clear();
    dongle->plug();
    if (!linkPath.isEmpty())
        pointLinkAt(slavePath);
    return true;
}

void PtyDongleServer::unplug()
{
    if (!isPlugged())
        return;
    removeLink();
    ::close(master);
    master = -1;
    slavePath.clear();
    unsent.clear();
    dongle->unplug();
}

bool PtyDongleServer::isPeerClosed() const
{
    if (!isPlugged())
        return false;
    pollfd p { master, 0, 0 };
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

void PtyDongleServer::unplugAfter(int ms)
{
    unplugAt = ms < 0 ? -1 : Clock::real().nowMs() + ms;
}

void PtyDongleServer::setUnplugListener(std::function<void()> listener)
{
    unplugListener = std::move(listener);
}

void PtyDongleServer::unplugNow()
{
    unplugAt = -1;
    unplug();
    if (unplugListener)
        unplugListener();
}

bool PtyDongleServer::linkIsOurs() const
{
    // Only a symbolic link is ever replaced or removed, never a file of the user's.
    struct stat status = {};
    return ::lstat(QFile::encodeName(linkPath).constData(), &status) != 0 ? errno == ENOENT
                                                                          : S_ISLNK(status.st_mode);
}

void PtyDongleServer::pointLinkAt(const QString &target)
{
    if (linkPath.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(linkPath);
    if (!linkIsOurs()) {
        qWarning("PtyDongleServer: %s is not a symbolic link; left as it is", link.constData());
        return;
    }
    // Replaced in one step, so an opener never finds the link missing.
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) != 0
        || ::rename(fresh.constData(), link.constData()) != 0) {
        qWarning("PtyDongleServer: link %s not made: %s", link.constData(), strerror(errno));
        ::unlink(fresh.constData());
    }
}

void PtyDongleServer::removeLink()
{
    if (!linkPath.isEmpty() && linkIsOurs())
        ::unlink(QFile::encodeName(linkPath).constData());
}

// A pseudo-terminal's line settings are those of its slave side: the speed
// the other side has chosen.
bool PtyDongleServer::lineSpeedMatches() const
{
    if (anyBaudRate)
        return true;
    termios line {};
    return tcgetattr(master, &line) == 0 && cfgetospeed(&line) == B57600;
}

void PtyDongleServer::readFromPeer()
{
    char chunk[ReadChunk];
    for (;;) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n > 0) {
            // Opening the port raised DTR (and RTS), before the first byte.
            dongle->setDtr(true);
            dongle->serialWrite(QByteArray(chunk, static_cast<int>(n)), lineSpeedMatches());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // EIO: the other side has closed the device; it may open it again.
        notePeerClosed();
        return;
    }
}

void PtyDongleServer::notePeerClosed()
{
    peerClosed = true;
    peerCheckAt = Clock::real().nowMs() + PeerClosedRetryMs;
    // The kernel drops DTR at the last close of a port whose HUPCL is set;
    // the port's settings stay readable on this side.
    termios line {};
    if (tcgetattr(master, &line) == 0 && (line.c_cflag & HUPCL))
        dongle->setDtr(false);
}

void PtyDongleServer::writeToPeer()
{
    unsent += dongle->serialTake(INT_MAX);
    while (!unsent.isEmpty()) {
        const ssize_t n = ::write(master, unsent.constData(), static_cast<size_t>(unsent.size()));
        if (n > 0) {
            unsent.remove(0, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            unsent.clear(); // nobody there to hear it
        return; // EAGAIN: the rest goes when the line has room
    }
}

bool PtyDongleServer::takeControlInput(
    int *controlFd, const std::function<void(const QByteArray &)> &onLine)
{
    char chunk[ReadChunk];
    const ssize_t n = ::read(*controlFd, chunk, sizeof chunk);
    if (n == 0) {
        if (!controlText.isEmpty())
            onLine(withoutLineEnd(controlText));
        return false;
    }
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN)
            *controlFd = -1; // not readable by this process: serve on without it
        return true;
    }
    controlText.append(chunk, static_cast<int>(n));
    int end;
    while (!stopping && (end = controlText.indexOf('\n')) >= 0) {
        const QByteArray line = withoutLineEnd(controlText.left(end));
        controlText.remove(0, end + 1);
        onLine(line);
    }
    return true;
}

void PtyDongleServer::serve(
    int controlFd, int stopFd, const std::function<void(const QByteArray &)> &onLine)
{
    stopping = false;
    controlText.clear();
    while (!stopping) {
        const qint64 now = Clock::real().nowMs();
        if (unplugAt >= 0 && now >= unplugAt) {
            unplugNow();
            continue;
        }
        if (peerClosed && now >= peerCheckAt)
            peerClosed = false; // look again; a hang-up sets it anew

        std::vector<pollfd> fds;
        const auto watch = [&fds](int fd, short events) {
            fds.push_back({ fd, events, 0 });
            return static_cast<int>(fds.size()) - 1;
        };
        const int stopAt = stopFd >= 0 ? watch(stopFd, POLLIN) : -1;
        const int controlAt = controlFd >= 0 ? watch(controlFd, POLLIN) : -1;
        const bool servePeer = isPlugged() && !peerClosed;
        const int masterAt = servePeer
            ? watch(master, static_cast<short>(unsent.isEmpty() ? POLLIN : POLLIN | POLLOUT))
            : -1;

        qint64 timeout = -1;
        if (unplugAt >= 0)
            timeout = qMax<qint64>(unplugAt - now, 0);
        if (isPlugged() && peerClosed) {
            const qint64 untilCheck = qMax<qint64>(peerCheckAt - now, 0);
            timeout = timeout < 0 ? untilCheck : qMin(timeout, untilCheck);
        }
        // Answers on their way on the modelled line are handed on when they arrive.
        const qint64 nextArrival = servePeer ? dongle->serialNextArrivalMs() : -1;
        if (nextArrival >= 0) {
            const qint64 untilArrival = qMax<qint64>(nextArrival - now, 0);
            timeout = timeout < 0 ? untilArrival : qMin(timeout, untilArrival);
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
        if (ready < 0 && errno != EINTR)
            return;
        if (nextArrival >= 0)
            writeToPeer();
        if (ready <= 0)
            continue;

        if (masterAt >= 0) {
            const short revents = fds[masterAt].revents;
            if (revents & POLLIN)
                readFromPeer();
            else if (revents & HangUp)
                notePeerClosed();
            if (revents & (POLLIN | POLLOUT))
                writeToPeer();
        }
        if (controlAt >= 0 && fds[controlAt].revents && !takeControlInput(&controlFd, onLine))
            return; // the control input has ended
        if (stopAt >= 0 && fds[stopAt].revents)
            return;
    }
}

#include "usbd/ttyserialdevice.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TtyPort
{
    int fd = -1;
    QString path;
    QString name;
    std::atomic<unsigned> readTimeoutMs { TtySerialDevice::DefaultTimeoutMs };
    std::atomic<unsigned> writeTimeoutMs { TtySerialDevice::DefaultTimeoutMs };
    termios previous {}; // the line settings found at open, put back at close
};

TtyPort *port(SerialHandle handle)
{
    return reinterpret_cast<TtyPort *>(handle);
}

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

speed_t speedFor(unsigned baudRate)
{
    switch (baudRate) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// Raw 8N1 without flow control. VMIN 1 makes an empty non-blocking read say
// EAGAIN rather than 0, so 0 is left to mean a hang-up; the time-outs are
// ours, through poll. HUPCL is cleared: closing the port must not drop DTR
// and RTS (see TtySerialDevice::ModemLines).
bool configureRawLine(int fd, speed_t speed)
{
    termios line {};
    if (tcgetattr(fd, &line) != 0)
        return false;
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~HUPCL;
    line.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    line.c_cflag |= CS8;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (speed != B0 && (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0))
        return false;
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

bool hungUp(short revents)
{
    return revents & (POLLHUP | POLLERR | POLLNVAL);
}

bool deviceGone(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll(&p, 1, 0) < 0 || hungUp(p.revents);
}

// Waits up to the deadline for the fd to become ready for events; false on
// time-out or when the device has gone.
bool waitReady(int fd, short events, qint64 deadline)
{
    for (;;) {
        const qint64 remaining = deadline - nowMs();
        if (remaining <= 0)
            return false;
        pollfd p { fd, events, 0 };
        const int n = ::poll(&p, 1, static_cast<int>(remaining));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Data still buffered before a hang-up is delivered first.
        if (p.revents & events)
            return true;
        if (hungUp(p.revents))
            return false;
    }
}

// /dev/tty, or the terminal the program runs in under its own name.
bool isOwnTerminal(int fd, const struct stat &status)
{
    constexpr unsigned TtyMajor = 5; // /dev/tty is character device 5,0
    if (major(status.st_rdev) == TtyMajor && minor(status.st_rdev) == 0)
        return true;
    // Succeeds only on the controlling terminal of the caller's session.
    return ::tcgetsid(fd) >= 0;
}

// Why a device that opened cannot be the dongle's port, or null when it can be.
const char *unsuitablePort(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !::isatty(fd))
        return "not a serial port";
    if (isOwnTerminal(fd, status))
        return "the program's own terminal";
    return nullptr;
}

const char *onOff(int lines, int line)
{
    return lines & line ? "on" : "off";
}

} // namespace

int TtySerialDevice::openByDescription(const char *description, SerialHandle *handle)
{
    const QString forcedPath = qEnvironmentVariable(PortEnvironmentVariable);
    if (!forcedPath.isEmpty())
        return openPath(forcedPath, handle);

    const QString wanted = QString::fromLatin1(description);
    int status = SerialStatus::DeviceNotFound;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.description().trimmed() != wanted)
            continue;
        status = openPath(info.systemLocation(), handle);
        if (status == SerialStatus::Ok)
            return status;
    }
    if (status == SerialStatus::DeviceNotFound)
        noteOpenResult(0);
    return status;
}

int TtySerialDevice::openPath(const QString &path, SerialHandle *handle)
{
    const QByteArray nativePath = path.toLocal8Bit();
    const int fd = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteOpenResult(errno, path);
        return SerialStatus::DeviceNotOpened;
    }
    // Checked before anything is changed on the device: a terminal the user
    // types into must keep its settings.
    if (const char *reason = unsuitablePort(fd)) {
        qDebug() << "TtySerialDevice: openPath: refused" << path << reason;
        noteOpenResult(ENOTTY, path);
        ::close(fd);
        return SerialStatus::DeviceNotOpened;
    }
    termios previous {};
    if (tcgetattr(fd, &previous) != 0) {
        noteOpenResult(errno, path);
        ::close(fd);
        return SerialStatus::DeviceNotOpened;
    }
    // Exclusive: TIOCEXCL keeps other openers out, the lock also covers
    // programs that honour it when running as root.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        noteOpenResult(errno == EWOULDBLOCK ? EBUSY : errno, path);
        ::close(fd);
        return SerialStatus::DeviceNotOpened;
    }
    if (!configureRawLine(fd, B57600)) {
        noteOpenResult(errno, path);
        tcsetattr(fd, TCSANOW, &previous);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return SerialStatus::DeviceNotOpened;
    }
    // Without it the port works as well, only with slower answers.
    requestLowLatency(fd);
    setModemLines(fd);
    tcflush(fd, TCIOFLUSH);

    auto *opened = new TtyPort;
    opened->previous = previous;
    opened->fd = fd;
    opened->path = path;
    opened->name = path.section(QLatin1Char('/'), -1);
    *handle = reinterpret_cast<SerialHandle>(opened);
    noteOpenResult(0);
    return SerialStatus::Ok;
}

int TtySerialDevice::setModemLines(int fd)
{
    // The kernel raises both lines at open already; raising them again
    // changes nothing on the wire, it only makes the state ours to document.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 || ::ioctl(fd, TIOCMGET, &lines) != 0) {
        qDebug() << "TtySerialDevice: modem lines: none on this device";
        return -1;
    }
    qDebug() << "TtySerialDevice: modem lines: DTR" << onOff(lines, TIOCM_DTR) << "RTS"
             << onOff(lines, TIOCM_RTS);
    return lines & (TIOCM_DTR | TIOCM_RTS);
}

bool TtySerialDevice::requestLowLatency(int fd)
{
    // TIOCGSERIAL fails with ENOTTY (a pseudo-terminal) or EINVAL where the
    // driver has no serial settings; TIOCSSERIAL may say EPERM. The flag is
    // one a normal user may set, and the rest is written back unchanged.
    serial_struct settings {};
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0)
        return false;
    if (settings.flags & ASYNC_LOW_LATENCY)
        return true;
    settings.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &settings) == 0;
}

QString TtySerialDevice::portPath(SerialHandle handle) const
{
    return handle ? port(handle)->path : QString();
}

int TtySerialDevice::getComPortNumber(SerialHandle handle, long *portNumber)
{
    *portNumber = -1;
    if (!handle)
        return SerialStatus::InvalidHandle;
    // ttyUSB0 -> 0, /dev/pts/7 -> 7: the name's trailing number.
    static const QRegularExpression trailingNumber(QStringLiteral("(\\d+)$"));
    const QRegularExpressionMatch match = trailingNumber.match(port(handle)->name);
    if (!match.hasMatch())
        return SerialStatus::IoError;
    *portNumber = match.captured(1).toLong();
    return SerialStatus::Ok;
}

// The set-up call made once on a freshly opened dongle: it resets the line,
// i.e. drops whatever both queues hold and sets the raw 8N1 line settings
// again at the current speed. The modem lines are left alone, so the
// dongle's microcontroller is not reset.
int TtySerialDevice::resetDevice(SerialHandle handle)
{
    if (!handle)
        return SerialStatus::InvalidHandle;
    const int fd = port(handle)->fd;
    termios line {};
    if (tcgetattr(fd, &line) != 0 || !configureRawLine(fd, cfgetospeed(&line)))
        return SerialStatus::IoError;
    return tcflush(fd, TCIOFLUSH) == 0 ? SerialStatus::Ok : SerialStatus::IoError;
}

int TtySerialDevice::setBaudRate(SerialHandle handle, unsigned baudRate)
{
    if (!handle)
        return SerialStatus::InvalidHandle;
    const speed_t speed = speedFor(baudRate);
    if (speed == B0)
        return SerialStatus::IoError;
    return configureRawLine(port(handle)->fd, speed) ? SerialStatus::Ok : SerialStatus::IoError;
}

// Always flushes what is asked for: a queue that looks empty may be just
// receiving the bytes of a late answer, which must not survive into the next
// exchange.
int TtySerialDevice::purge(SerialHandle handle, unsigned mask)
{
    if (!handle)
        return SerialStatus::InvalidHandle;
    const int fd = port(handle)->fd;
    const bool receive = mask & SerialPurge::Receive;
    const bool transmit = mask & SerialPurge::Transmit;
    if (!receive && !transmit)
        return SerialStatus::Ok;
    const int queue = receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH;
    return tcflush(fd, queue) == 0 ? SerialStatus::Ok : SerialStatus::IoError;
}

int TtySerialDevice::setTimeouts(SerialHandle handle, unsigned readMs, unsigned writeMs)
{
    if (!handle)
        return SerialStatus::InvalidHandle;
    port(handle)->readTimeoutMs = readMs;
    port(handle)->writeTimeoutMs = writeMs;
    return SerialStatus::Ok;
}

// Status 0 only when every byte went out within the write time-out.
int TtySerialDevice::write(
    SerialHandle handle, const void *buffer, unsigned count, unsigned *written)
{
    *written = 0;
    if (!handle)
        return SerialStatus::InvalidHandle;
    TtyPort *tty = port(handle);
    const qint64 deadline = nowMs() + tty->writeTimeoutMs;
    const char *bytes = static_cast<const char *>(buffer);
    while (*written < count) {
        const ssize_t n = ::write(tty->fd, bytes + *written, count - *written);
        if (n > 0) {
            *written += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return SerialStatus::IoError;
        if (!waitReady(tty->fd, POLLOUT, deadline))
            return SerialStatus::IoError;
    }
    return SerialStatus::Ok;
}

// Waits up to the read time-out for count bytes. As the dongle link expects
// of this call, a time-out is not a failure: status 0 with the bytes that
// arrived in *received. Only a device that has gone fails.
int TtySerialDevice::read(SerialHandle handle, void *buffer, unsigned count, unsigned *received)
{
    *received = 0;
    if (!handle)
        return SerialStatus::InvalidHandle;
    TtyPort *tty = port(handle);
    const qint64 deadline = nowMs() + tty->readTimeoutMs;
    char *bytes = static_cast<char *>(buffer);
    while (*received < count) {
        const ssize_t n = ::read(tty->fd, bytes + *received, count - *received);
        if (n > 0) {
            *received += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file on a tty means the other side hung up.
        if (n == 0 || errno != EAGAIN)
            return SerialStatus::IoError;
        if (!waitReady(tty->fd, POLLIN, deadline))
            return deviceGone(tty->fd) ? SerialStatus::IoError : SerialStatus::Ok;
    }
    return SerialStatus::Ok;
}

// Non-zero once the device has gone: hang-up, or the driver answering EIO/ENODEV.
int TtySerialDevice::getStatus(
    SerialHandle handle, unsigned *rxBytes, unsigned *txBytes, unsigned *eventStatus)
{
    *rxBytes = 0;
    *txBytes = 0;
    *eventStatus = 0;
    if (!handle)
        return SerialStatus::InvalidHandle;
    const int fd = port(handle)->fd;
    if (deviceGone(fd))
        return SerialStatus::IoError;
    int waiting = 0;
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || ::ioctl(fd, TIOCOUTQ, &queued) != 0)
        return SerialStatus::IoError;
    *rxBytes = static_cast<unsigned>(waiting);
    *txBytes = static_cast<unsigned>(queued);
    return SerialStatus::Ok;
}

int TtySerialDevice::close(SerialHandle handle)
{
    if (!handle)
        return SerialStatus::InvalidHandle;
    TtyPort *tty = port(handle);
    // The settings found at open go back, but with HUPCL cleared: putting it
    // back would drop DTR and RTS at this very close, which resets boards
    // that reset on DTR.
    termios previous = tty->previous;
    previous.c_cflag &= ~HUPCL;
    tcsetattr(tty->fd, TCSANOW, &previous);
    // A pseudo-terminal keeps its exclusive flag after the last close while
    // its master stays open, which would refuse the next open (EBUSY).
    ::ioctl(tty->fd, TIOCNXCL);
    ::close(tty->fd);
    delete tty;
    return SerialStatus::Ok;
}

void TtySerialDevice::noteOpenResult(int error, const QString &path)
{
    openErrorPath = error ? path : QString();
    openError = error;
}

int TtySerialDevice::lastOpenError() const
{
    return openError;
}

QString TtySerialDevice::lastOpenPath() const
{
    return openErrorPath;
}

/*
 * Opens a pseudo-terminal path as a raw 57600-baud line and moves bytes over it with blocking
 * write() and poll()-guarded read() calls; exchange pairs one 8-byte request with its 8-byte
 * answer. open must succeed before the other calls, and the descriptor is closed on reopen and on
 * destruction.
 */
#include "bench/rawpty.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int FrameSize = 8;
} // namespace

RawPty::~RawPty()
{
    close();
}

bool RawPty::open(const QByteArray &path)
{
    close();
    fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios line {};
    if (tcgetattr(fd, &line) != 0) {
        close();
        return false;
    }
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    // A read blocks until at least one byte is there and returns what has come, so readExactly
    // loops for the rest.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    // The simulated dongle reads only bytes sent at its own line speed.
    if (cfsetispeed(&line, B57600) != 0 || cfsetospeed(&line, B57600) != 0
        || tcsetattr(fd, TCSANOW, &line) != 0) {
        close();
        return false;
    }
    // Discards anything already queued in either direction, so the first answer read follows this
    // object's first write.
    tcflush(fd, TCIOFLUSH);
    return true;
}

void RawPty::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool RawPty::writeAll(const void *bytes, int count)
{
    const char *next = static_cast<const char *>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, next, size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        next += n;
        count -= int(n);
    }
    return true;
}

bool RawPty::readExactly(void *bytes, int count)
{
    char *next = static_cast<char *>(bytes);
    while (count > 0) {
        pollfd p { fd, POLLIN, 0 };
        // The timeout covers each wait for more bytes, not the whole read: 8 bytes arriving one
        // per 900 ms still succeed.
        const int ready = ::poll(&p, 1, AnswerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::read(fd, next, size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        next += n;
        count -= int(n);
    }
    return true;
}

bool RawPty::exchange(const quint8 *frame, quint8 *answer)
{
    return writeAll(frame, FrameSize) && readExactly(answer, FrameSize);
}

/*
 * Writes whole lines to a standard stream without ever waiting for it. Each write first follows
 * any redirection of the target fd, then finishes a line the stream took only part of, then
 * reports the left-out count through the caller's notice, and only then starts the new line. Any
 * step that moves no bytes leaves the current line out and counts it. attach picks how bytes go:
 * send with MSG_DONTWAIT on a socket, a non-blocking description of its own on a pipe or terminal,
 * or a zero-timeout poll before each write.
 */
#include "core/NonBlockingOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

NonBlockingOutput::NonBlockingOutput(int fd)
    : m_target(fd)
{
    attach();
}

NonBlockingOutput::~NonBlockingOutput()
{
    detach();
}

void NonBlockingOutput::detach()
{
    if (m_ownsFd)
        ::close(m_fd);
    m_fd = m_target;
    m_ownsFd = false;
    m_isSocket = false;
    m_pollsFirst = false;
    m_partLine.clear();
}

void NonBlockingOutput::attach()
{
    m_fd = m_target;
    struct stat info {};
    m_attached = {};
    if (::fstat(m_target, &info) != 0)
        return;
    m_attached = {info.st_dev, info.st_ino, info.st_rdev};
    if (S_ISSOCK(info.st_mode)) {
        m_isSocket = true;
        return;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
        return;   // a file: writes do not wait for a reader
    // Non-blocking on a description of our own: setting it on the shared one would change
    // the stream for the shell or the parent that handed it over.
    const std::string self = "/proc/self/fd/" + std::to_string(m_target);
    // Opening /proc/self/fd/N makes a new file description, so O_NONBLOCK set here leaves the
    // flags of the shared one untouched.
    const int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
        m_fd = own;
        m_ownsFd = true;
    } else {
        // Without a description of its own, the shared fd is polled before each write instead.
        m_pollsFirst = true;
    }
}

void NonBlockingOutput::followRedirection()
{
    struct stat info {};
    const Identity now = ::fstat(m_target, &info) == 0 ? Identity{info.st_dev, info.st_ino, info.st_rdev} : Identity{};
    if (now == m_attached)
        return;
    detach();
    attach();
}

qsizetype NonBlockingOutput::writeSome(const char* bytes, qsizetype size)
{
    if (m_pollsFirst) {
        pollfd ready{m_fd, POLLOUT, 0};
        // A zero timeout: a stream that is not ready at this moment takes nothing.
        if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT))
            return 0;
    }
    for (;;) {
        const ssize_t n = m_isSocket ? ::send(m_fd, bytes, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL)
                                     : ::write(m_fd, bytes, size_t(size));
        if (n >= 0)
            return qsizetype(n);
        // Only EINTR is retried; any other error, EAGAIN included, counts as nothing taken.
        if (errno != EINTR)
            return 0;
    }
}

bool NonBlockingOutput::finishPartLine()
{
    if (m_partLine.isEmpty())
        return true;
    // Drops the bytes just taken: with 10 bytes waiting and 4 taken, 6 still wait.
    m_partLine.remove(0, writeSome(m_partLine.constData(), m_partLine.size()));
    return m_partLine.isEmpty();
}

bool NonBlockingOutput::start(const QByteArray& line)
{
    const qsizetype written = writeSome(line.constData(), line.size());
    if (written == 0)
        return false;
    // A line is finished before anything else is written, so the stream never shows two
    // lines run together.
    m_partLine = line.mid(written);
    return true;
}

void NonBlockingOutput::write(const QByteArray& line, const LeftOutNotice& notice)
{
    followRedirection();
    if (!finishPartLine()) {
        ++m_leftOut;
        return;
    }
    if (m_leftOut > 0) {
        // The notice is a line like any other: if none of it goes, the current line is counted too
        // and the report waits; if part goes, its rest must go before the new line starts.
        if (!start(notice(m_leftOut))) {
            ++m_leftOut;
            return;
        }
        m_leftOut = 0;
        if (!finishPartLine()) {
            ++m_leftOut;
            return;
        }
    }
    if (!start(line))
        ++m_leftOut;
}

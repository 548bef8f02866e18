/*
 * Turns quit signals into a Qt signal delivered on the event loop through a socket pair. The
 * handler records the time of the first signal and writes the signal number as one byte into one
 * end; a socket notifier on the other end wakes the loop, which reads every waiting byte and emits
 * quitRequested with how long ago the first signal came. The handler and the loop share only the
 * write descriptor and that time, kept in globals since a handler cannot reach the object.
 */
#include "app/QuitSignals.h"

#include "core/KRLogger.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>

namespace {

constexpr std::array kQuitSignals = {SIGTERM, SIGINT, SIGHUP};
// -1 while no object listens; the handler then writes nothing.
volatile int g_writeFd = -1;
// When the first quit signal came, on the monotonic clock; 0 before. Lock-free, so the
// handler may set it.
std::atomic<qint64> g_firstSignalNs{0};
static_assert(std::atomic<qint64>::is_always_lock_free);

qint64 monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 2 s and 5 ns give 2000000005.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void onQuitSignal(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    qint64 unset = 0;
    // Only the first signal sets the time: later ones find it non-zero and leave it.
    g_firstSignalNs.compare_exchange_strong(unset, monotonicNs());
    const char byte = char(signalNumber);
    if (g_writeFd >= 0)
        [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signalNumber);
    }
}

}

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so the handler's write never stalls on a full buffer and the read loop stops
    // on an empty socket instead of blocking.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        KRLogger::shared().log(QStringLiteral("[Quillot] Quit signals cannot be followed"));
        return;
    }
    // Set before the handlers are installed, so the first signal has somewhere to go.
    g_writeFd = m_fds[0];
    g_firstSignalNs = 0;
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kQuitSignals)
        sigaction(signalNumber, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Handlers are reset before the descriptor is cleared and the sockets closed, so no handler
    // writes to a closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kQuitSignals)
        sigaction(signalNumber, &action, nullptr);
    g_writeFd = -1;
    for (const int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void QuitSignals::onReadable()
{
    char byte = 0;
    while (::read(m_fds[1], &byte, 1) == 1) {
        KRLogger::shared().log(QStringLiteral("[Quillot] Received ") + signalName(byte) + QStringLiteral(", quitting"));
        const qint64 firstNs = g_firstSignalNs.load();
        // Example: a first signal at 10.00 s read at 10.25 s gives sinceMs 250; the max keeps the
        // result from going below zero.
        emit quitRequested(byte, firstNs > 0 ? std::max<qint64>(0, (monotonicNs() - firstNs) / 1000000) : 0);
    }
}

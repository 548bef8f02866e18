/*
 * Runs a private Xvfb server, optionally with openbox as window manager, for the lifetime of an
 * XvfbSession, pointing DISPLAY at it meanwhile and restoring the previous value afterwards.
 * Children are started by spawn, which ties their life to this process, and stopped by terminate,
 * which escalates from SIGTERM to SIGKILL. Start-up steps must succeed in order: the server
 * reports its display number and accepts connections, then openbox announces itself and frames a
 * probe window; the first failure stops start-up with its reason in m_error. waitUntil is the
 * polling loop behind each wait.
 */
#include "support/XvfbSession.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;
struct Free {
    void operator()(void* p) const { std::free(p); }
};

// Owns one descriptor; reset closes it and leaves -1, so a later reset or the destructor does
// nothing.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// fork + exec with the child's output silenced, the given descriptor kept open, and the child
// killed should this process die first (a crashed test must not leave servers behind).
pid_t spawn(const std::vector<std::string>& args, int keepFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Opened before the fork; O_CLOEXEC keeps it out of the new program, while the copies dup2
    // makes on 0, 1 and 2 lack the flag.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Checked after PR_SET_PDEATHSIG because a parent that died before it was set sends no
        // signal; the child then quits.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        // Clears close-on-exec so this one descriptor survives execvp.
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 is the shell's code for a command not found.
        _exit(127);
    }
    // A failed fork returns -1 to the caller unchanged.
    if (devNull >= 0)
        ::close(devNull);
    return pid;
}

void terminate(pid_t& pid)
{
    // Zero or less means nothing runs, so a second call does nothing.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    // Polls every 5 ms without blocking; after 3 seconds SIGKILL and a blocking waitpid reap the
    // child, so no zombie is left.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > 3000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        QThread::msleep(5);
    }
    pid = -1;
}

xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom)
{
    std::unique_ptr<xcb_get_property_reply_t, Free> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // Anything but one 32-bit value reads as no window.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
)";
}

// Evaluates the condition at least once, even with a zero timeout, then every 5 ms until it holds
// or more than timeoutMs have passed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (condition())
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
}

XvfbSession::XvfbSession(const Options& options)
    : m_size(options.size)
{
    // Presence and value are both kept, so the destructor can tell an unset DISPLAY from an empty
    // one.
    m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    m_previousDisplay = qgetenv("DISPLAY");
    if (!startServer(options))
        return;
    // Set before openbox starts, which inherits it and so finds this server.
    qputenv("DISPLAY", m_display.toLocal8Bit());
    if (options.windowManager && !startWindowManager(options))
        return;
    m_running = true;
}

XvfbSession::~XvfbSession()
{
    stop();
    // Restored even after a failed start, since DISPLAY may already have changed.
    if (m_hadDisplay)
        qputenv("DISPLAY", m_previousDisplay);
    else
        qunsetenv("DISPLAY");
}

void XvfbSession::Disconnect::operator()(xcb_connection_t* c) const
{
    xcb_disconnect(c);
}

void XvfbSession::stop()
{
    // The connection is closed before the window manager and server it talks to are stopped.
    m_connection.reset();
    terminate(m_windowManagerPid);
    terminate(m_serverPid);
    m_running = false;
}

bool XvfbSession::startServer(const Options& options)
{
    // -displayfd lets the server pick a free display number itself and tell it once it
    // listens: no race with other test processes probing the same numbers.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const std::string screen = std::to_string(options.size.width()) + "x" + std::to_string(options.size.height()) + "x24";
    m_serverPid = spawn({"Xvfb", "-displayfd", std::to_string(writeEnd.get()), "-screen", "0", screen, "-nolisten", "tcp",
                         "-noreset"},
                        writeEnd.get());
    // The parent's copy of the write end closes at once, so when Xvfb exits the read end sees end
    // of file rather than waiting out the timeout.
    writeEnd.reset();
    if (m_serverPid < 0) {
        m_error = QStringLiteral("could not start Xvfb");
        return false;
    }

    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    // The number ends with a line feed and may arrive in pieces, so reading goes on until the line
    // feed, e.g. "7" and a line feed become ":7". Each poll gets only the time left of
    // startTimeoutMs.
    while (!number.contains('\n')) {
        const int left = options.startTimeoutMs - int(clock.elapsed());
        pollfd p{readEnd.get(), POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            m_error = QStringLiteral("Xvfb did not report a display number");
            return false;
        }
        char buffer[32];
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n <= 0) {
            m_error = QStringLiteral("Xvfb exited before it was ready");
            return false;
        }
        number.append(buffer, int(n));
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    const QByteArray name = m_display.toLocal8Bit();
    // Each attempt opens and drops its own connection; reporting a number does not yet mean
    // clients are accepted.
    const bool accepts = waitUntil(
        [&] {
            XcbConnectionPtr c(xcb_connect(name.constData(), nullptr));
            return c && !xcb_connection_has_error(c.get());
        },
        options.startTimeoutMs);
    if (!accepts)
        m_error = QStringLiteral("Xvfb does not accept connections on ") + m_display;
    return accepts;
}

bool XvfbSession::startWindowManager(const Options& options)
{
    if (!m_configDir.isValid()) {
        m_error = QStringLiteral("no folder for the window manager's configuration");
        return false;
    }
    const QString configPath = m_configDir.filePath(QStringLiteral("rc.xml"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(kOpenboxConfig) < 0) {
        m_error = QStringLiteral("could not write the openbox configuration");
        return false;
    }
    config.close();
    m_windowManagerPid = spawn({"openbox", "--sm-disable", "--config-file", configPath.toStdString()});
    if (m_windowManagerPid < 0) {
        m_error = QStringLiteral("could not start openbox");
        return false;
    }

    // The window manager is ready once it announces itself on the root (EWMH: the root and
    // the check window both name the check window).
    const QByteArray name = m_display.toLocal8Bit();
    // Kept open for the session: a closed connection's resource ids go to the next client,
    // and the window manager may still be busy with the probe window's id when they do.
    m_connection.reset(xcb_connect(name.constData(), nullptr));
    xcb_connection_t* c = m_connection.get();
    if (!c || xcb_connection_has_error(c)) {
        m_error = QStringLiteral("lost the display while starting openbox");
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* atomName = "_NET_SUPPORTING_WM_CHECK";
    std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(atomName)), atomName), nullptr));
    if (!atom) {
        m_error = QStringLiteral("could not intern _NET_SUPPORTING_WM_CHECK");
        return false;
    }
    const bool ready = waitUntil(
        [&] {
            int status = 0;
            // If openbox has exited it is reaped here and the wait ends at once; the pid of -1
            // makes the check below report failure.
            if (waitpid(m_windowManagerPid, &status, WNOHANG) == m_windowManagerPid) {
                m_windowManagerPid = -1;
                return true;   // reported below
            }
            const xcb_window_t check = windowProperty(c, root, atom->atom);
            // Ready when the root's _NET_SUPPORTING_WM_CHECK names a window whose own property
            // names itself.
            return check != XCB_WINDOW_NONE && windowProperty(c, check, atom->atom) == check;
        },
        options.startTimeoutMs);
    if (!ready || m_windowManagerPid < 0) {
        m_error = QStringLiteral("openbox did not come up");
        return false;
    }
    // openbox announces itself before it handles windows, and drops map requests that come
    // in between: it is ready once it has framed a window of ours.
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    QElapsedTimer clock;
    clock.start();
    bool managed = false;
    // Each round unmaps and maps again and waits up to 250 ms for a reparent, so a dropped map
    // request is resent until startTimeoutMs runs out.
    while (!managed && clock.elapsed() < options.startTimeoutMs) {
        xcb_unmap_window(c, probe);
        xcb_map_window(c, probe);
        xcb_flush(c);
        managed = waitUntil(
            [&] {
                std::unique_ptr<xcb_query_tree_reply_t, Free> tree(xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr));
                return tree && tree->parent != root;
            },
            250);
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    // Tests start from a desktop with nothing active.
    std::unique_ptr<xcb_intern_atom_reply_t, Free> active(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen("_NET_ACTIVE_WINDOW")), "_NET_ACTIVE_WINDOW"), nullptr));
    // Waits up to 2 seconds for openbox to stop naming the destroyed probe as active; the outcome
    // is not checked.
    if (active)
        waitUntil([&] { return windowProperty(c, root, active->atom) != probe; }, 2000);
    if (!managed)
        m_error = QStringLiteral("openbox does not manage windows");
    return managed;
}

bool XvfbSession::addMonitor(const QString& name, const QRect& rect, bool primary)
{
    const QByteArray display = m_display.toLocal8Bit();
    XcbConnectionPtr connection(xcb_connect(display.constData(), nullptr));
    xcb_connection_t* c = connection.get();
    if (!c || xcb_connection_has_error(c))
        return false;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present)
        return false;
    std::unique_ptr<xcb_randr_query_version_reply_t, Free> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    const QByteArray atomName = name.toLatin1();
    std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(atomName.size()), atomName.constData()), nullptr));
    if (!version || !atom)
        return false;

    // Built by hand: libxcb's xcb_randr_set_monitor sends a malformed request that closes
    // the connection.
    struct {
        uint8_t major;
        uint8_t minor;
        uint16_t length;
        uint32_t window;
        xcb_randr_monitor_info_t info;
    } request{};
    // 4 header bytes, the 4-byte window and 24 bytes of monitor info; the length field counts
    // 4-byte units, 32 / 4 = 8.
    static_assert(sizeof request == 32);
    request.major = randr->major_opcode;
    request.minor = XCB_RANDR_SET_MONITOR;
    request.length = sizeof request / 4;
    request.window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    request.info.name = atom->atom;
    request.info.primary = primary ? 1 : 0;
    request.info.x = int16_t(rect.x());
    request.info.y = int16_t(rect.y());
    request.info.width = uint16_t(rect.width());
    request.info.height = uint16_t(rect.height());
    // With XCB_REQUEST_RAW libxcb needs two free vector elements before the data, so the request
    // goes in parts[2] and the call gets parts + 2.
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, parts + 2, &protocol)};
    // The request is checked: this round trip returns the server's error, if any, which counts as
    // failure.
    std::unique_ptr<xcb_generic_error_t, Free> error(xcb_request_check(c, cookie));
    return !error && !xcb_connection_has_error(c);
}

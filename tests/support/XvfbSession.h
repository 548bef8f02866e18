#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

struct xcb_connection_t;

#include <functional>
#include <memory>

// A private X server for one test (or benchmark): Xvfb on a free display number, optionally
// with openbox as window manager. While it exists DISPLAY points at it; the destructor stops
// both programs and puts DISPLAY back.
class XvfbSession {
public:
    struct Options {
        QSize size{1024, 768};
        bool windowManager = false;
        int startTimeoutMs = 15000;
    };

    XvfbSession() : XvfbSession(Options{}) {}
    explicit XvfbSession(const Options& options);
    ~XvfbSession();

    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Whether the server (and the window manager, when asked for) came up.
    bool isRunning() const { return m_running; }
    // Why it did not.
    QString error() const { return m_error; }
    // ":N"
    QString display() const { return m_display; }
    QSize size() const { return m_size; }

    // Declares a RandR monitor over part of the screen (Xvfb has one output only), so tests
    // can have several screens and a primary one other than the first.
    bool addMonitor(const QString& name, const QRect& rect, bool primary);

private:
    bool startServer(const Options& options);
    bool startWindowManager(const Options& options);
    void stop();

    QSize m_size;
    QString m_display;
    QString m_error;
    bool m_running = false;
    pid_t m_serverPid = -1;
    pid_t m_windowManagerPid = -1;
    QByteArray m_previousDisplay;
    bool m_hadDisplay = false;
    QTemporaryDir m_configDir;
    struct Disconnect {
        void operator()(xcb_connection_t* c) const;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
};

// Polls `condition` every few milliseconds until it holds or `timeoutMs` passed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

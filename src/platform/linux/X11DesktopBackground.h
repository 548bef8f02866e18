#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>

#include <memory>
#include <optional>

class X11Connection;

// The desktop as it looks without any window, for the places where a left-out window stood.
// Wallpaper setters publish their picture as a pixmap on the root (_XROOTPMAP_ID), which is
// also what compositing managers paint. Without one, the root's own background fill is all
// there is, and the server keeps no copy of it beneath the windows: an off-screen window of
// ours with a parent-relative background, redirected like every other top-level, has the
// server paint that fill into a pixmap that can be read.
//
// Only for a display with the Composite extension whose top-levels are redirected.
class X11DesktopBackground {
public:
    explicit X11DesktopBackground(std::shared_ptr<X11Connection> connection);
    ~X11DesktopBackground();

    X11DesktopBackground(const X11DesktopBackground&) = delete;
    X11DesktopBackground& operator=(const X11DesktopBackground&) = delete;

    // Our own window among the root's children: not one of the screen's windows.
    xcb_window_t window() const { return m_window; }

    // Before the server grab: finds the wallpaper and makes the fallback window cover `root`.
    void prepare(const QRect& root);
    // Inside the grab: asks for the background of `area` (root coordinates).
    void request(const QRect& area);
    // The answer to the last request, `area`-sized; none when neither source could be read.
    std::optional<QImage> take();

private:
    struct Pending;

    std::shared_ptr<X11Connection> m_connection;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    QSize m_windowSize;
    xcb_pixmap_t m_wallpaper = XCB_NONE;
    std::unique_ptr<Pending> m_pending;
};

#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <QRegion>

#include <memory>
#include <optional>

class X11Connection;
class X11NamedPixmap;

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
    // Inside the grab: asks for the background without awaiting an answer.
    void request();
    // Then: a drawable of the root's depth that holds the background at root coordinates (its
    // corner at the root's); none when there is none to read.
    xcb_drawable_t drawable();
    // Paints `region` (root coordinates) of the drawable afresh before it is read: the root's
    // background may have changed since our window was shown.
    void refresh(const QRegion& region);
    // Once copied: lets go of what the request named.
    void release();

private:

    std::shared_ptr<X11Connection> m_connection;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    QSize m_windowSize;
    xcb_pixmap_t m_wallpaper = XCB_NONE;
    std::optional<xcb_get_geometry_cookie_t> m_wallpaperCheck;
    std::unique_ptr<X11NamedPixmap> m_named;
};

#pragma once

#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A pixmap of `depth` on `drawable`'s screen holding `picture`, as a program would upload one
// (a window background, a wallpaper). It lives as long as the connection.
xcb_pixmap_t createPicturePixmap(xcb_connection_t* c, xcb_drawable_t drawable, uint8_t depth, const QImage& picture);

// A plain window of a pretend application, for tests on a private X server: a solid colour or
// a picture, the identity hints real applications set, optionally override-redirect (a popup
// the window manager never sees). Each window has its own connection to $DISPLAY, as a
// separate program would. The server paints it by itself, so it needs no event loop.
class TestWindow {
public:
    struct Options {
        QRect geometry{100, 100, 240, 160};   // client area; where the window manager allows
        QColor colour = QColor(220, 30, 30);
        QImage picture;                        // shown instead of the colour (top-left aligned)
        QString wmClassInstance;
        QString wmClassName;
        QString gtkApplicationId;
        QString kdeDesktopFile;
        std::optional<uint32_t> pid;
        QString title;
        bool overrideRedirect = false;
        bool map = true;                       // map and wait until viewable
    };

    explicit TestWindow(const Options& options);
    ~TestWindow();

    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Created (and viewable, when asked to map).
    bool isValid() const { return m_valid; }
    xcb_window_t id() const { return m_window; }
    // The root's child that holds the window: the window manager's frame, or the window.
    xcb_window_t topLevel() const;
    // The client area in root coordinates, as placed.
    QRect rootGeometry() const;

    bool map(int timeoutMs = 5000);
    void unmap();
    void raise();
    // Whether the window manager names this window as the active one.
    bool waitUntilActive(int timeoutMs = 5000) const;

    // Four solid blocks (top-left, top-right, bottom-left, bottom-right): easy to find again in
    // a compressed capture.
    static QImage quadrants(QSize size, QColor topLeft, QColor topRight, QColor bottomLeft, QColor bottomRight);

private:
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    void setStringProperty(const char* name, const char* type, const QByteArray& value);
    void setPicture(const QImage& picture);
    xcb_atom_t atom(const char* name) const;
    bool windowManagerRunning() const;

    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_pixmap_t m_pixmap = XCB_NONE;
    bool m_overrideRedirect = false;
    bool m_valid = false;
};

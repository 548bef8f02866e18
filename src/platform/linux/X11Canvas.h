#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <QRegion>

#include <vector>

// A pixmap of ours on the X server, the size of the captured area, in which a capture is put
// together without its pixels leaving the server: copying inside the server is quick enough
// to do while it is grabbed, and reading the result out is left until the grab is over.
class X11Canvas {
public:
    // `area` in root coordinates; the canvas has the root's depth.
    X11Canvas(xcb_connection_t* c, xcb_window_t root, uint8_t depth, const QRect& area);
    ~X11Canvas();

    X11Canvas(const X11Canvas&) = delete;
    X11Canvas& operator=(const X11Canvas&) = delete;

    xcb_pixmap_t id() const { return m_pixmap; }
    QRect area() const { return m_area; }

    // `region` (root coordinates) black.
    void fillBlack(const QRegion& region);
    // `region` (root coordinates) from `source`, a drawable of the root's depth whose corner
    // lies at `sourceOrigin` (root coordinates); from the root, as the screen shows it, every
    // window included.
    void copy(xcb_drawable_t source, QPoint sourceOrigin, const QRegion& region);

private:
    std::vector<xcb_rectangle_t> rectanglesOf(const QRegion& region) const;

    xcb_connection_t* m_c;
    QRect m_area;
    xcb_pixmap_t m_pixmap;
    xcb_gcontext_t m_gc;
};

#include "platform/linux/X11Canvas.h"


X11Canvas::X11Canvas(xcb_connection_t* c, xcb_window_t root, uint8_t depth, const QRect& area)
    : m_c(c)
    , m_area(area)
    , m_pixmap(xcb_generate_id(c))
    , m_gc(xcb_generate_id(c))
{
    xcb_create_pixmap(c, depth, m_pixmap, root, uint16_t(area.width()), uint16_t(area.height()));
    // No exposure events for the copies: nobody reads them, they would only pile up.
    const uint32_t values[] = {0u /* black */, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0u};
    xcb_create_gc(c, m_gc, m_pixmap, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
}

X11Canvas::~X11Canvas()
{
    xcb_free_gc(m_c, m_gc);
    xcb_free_pixmap(m_c, m_pixmap);
}

std::vector<xcb_rectangle_t> X11Canvas::rectanglesOf(const QRegion& region) const
{
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(std::size_t(region.rectCount()));
    for (const QRect& r : region)
        rects.push_back({int16_t(r.x() - m_area.x()), int16_t(r.y() - m_area.y()), uint16_t(r.width()), uint16_t(r.height())});
    return rects;
}

void X11Canvas::fillBlack(const QRegion& region)
{
    const std::vector<xcb_rectangle_t> rects = rectanglesOf(region);
    const uint32_t noClip = XCB_PIXMAP_NONE;
    xcb_change_gc(m_c, m_gc, XCB_GC_CLIP_MASK, &noClip);
    xcb_poly_fill_rectangle(m_c, m_pixmap, m_gc, uint32_t(rects.size()), rects.data());
}

void X11Canvas::copy(xcb_drawable_t source, QPoint sourceOrigin, const QRegion& region)
{
    if (region.isEmpty())
        return;
    const std::vector<xcb_rectangle_t> rects = rectanglesOf(region);
    xcb_set_clip_rectangles(m_c, XCB_CLIP_ORDERING_UNSORTED, m_gc, 0, 0, uint32_t(rects.size()), rects.data());
    const QRect bounds = region.boundingRect();
    xcb_copy_area(m_c, source, m_pixmap, m_gc, int16_t(bounds.x() - sourceOrigin.x()), int16_t(bounds.y() - sourceOrigin.y()),
                  int16_t(bounds.x() - m_area.x()), int16_t(bounds.y() - m_area.y()), uint16_t(bounds.width()), uint16_t(bounds.height()));
}

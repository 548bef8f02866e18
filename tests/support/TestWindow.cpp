/*
 * Creates a window of a pretend application over its own X connection, sets the identity
 * properties its options name, and maps, unmaps, raises and queries it. X requests are
 * asynchronous, so steps a test must see finished end in a GetInputFocus round trip or poll the
 * server through waitUntil. map chooses between waiting for the window manager's frame and
 * WM_STATE, or only for viewability, using windowManagerRunning and topLevel. Pictures are
 * uploaded in strips by createPicturePixmap and kept as the window background.
 */
#include "support/TestWindow.h"

#include "support/XvfbSession.h"

#include <xcb/xcb_icccm.h>

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Deleter for replies, which libxcb allocates with malloc.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// Drops the alpha byte to get a 24-bit pixel value, e.g. QColor(220, 30, 30) gives 0xdc1e1e.
uint32_t pixelOf(const QColor& colour)
{
    return uint32_t(colour.rgb()) & 0x00ffffffu;
}
}

TestWindow::TestWindow(const Options& options)
{
    m_connection.reset(xcb_connect(nullptr, nullptr));
    // On failure no window is created and m_valid stays false.
    if (!m_connection || xcb_connection_has_error(m_connection.get()))
        return;
    xcb_connection_t* c = m_connection.get();
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_window = xcb_generate_id(c);
    const QRect g = options.geometry;
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
    m_overrideRedirect = options.overrideRedirect;
    // Values follow the mask's bit order, as the protocol requires: background pixel first, then
    // override-redirect.
    const uint32_t values[] = {pixelOf(options.colour), options.overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_screen->root, int16_t(g.x()), int16_t(g.y()), uint16_t(g.width()),
                      uint16_t(g.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, mask, values);

    // Ask the window manager to keep the requested place and size.
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, g.x(), g.y());
    xcb_icccm_size_hints_set_size(&hints, 1, g.width(), g.height());
    xcb_icccm_set_wm_normal_hints(c, m_window, &hints);

    if (!options.wmClassInstance.isEmpty() || !options.wmClassName.isEmpty()) {
        // WM_CLASS holds the instance and then the class, each followed by a NUL byte.
        const QByteArray value = options.wmClassInstance.toUtf8() + '\0' + options.wmClassName.toUtf8() + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(value.size()),
                            value.constData());
    }
    if (!options.title.isEmpty()) {
        // The title goes both into UTF-8 _NET_WM_NAME and into legacy WM_NAME.
        setStringProperty("_NET_WM_NAME", "UTF8_STRING", options.title.toUtf8());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(options.title.toUtf8().size()), options.title.toUtf8().constData());
    }
    if (!options.gtkApplicationId.isEmpty())
        setStringProperty("_GTK_APPLICATION_ID", "UTF8_STRING", options.gtkApplicationId.toUtf8());
    if (!options.kdeDesktopFile.isEmpty())
        setStringProperty("_KDE_NET_WM_DESKTOP_FILE", "UTF8_STRING", options.kdeDesktopFile.toUtf8());
    if (options.pid) {
        const uint32_t pid = *options.pid;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (!options.picture.isNull())
        setPicture(options.picture);

    // Without mapping, valid only means the connection has had no error so far.
    m_valid = options.map ? map() : !xcb_connection_has_error(c);
}

TestWindow::~TestWindow()
{
    if (!m_connection)
        return;
    xcb_connection_t* c = m_connection.get();
    if (m_window != XCB_WINDOW_NONE)
        xcb_destroy_window(c, m_window);
    if (m_pixmap != XCB_NONE)
        xcb_free_pixmap(c, m_pixmap);
    // Wait until the server has carried it out, so the next test step sees the window gone.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_atom_t TestWindow::atom(const char* name) const
{
    xcb_connection_t* c = m_connection.get();
    // only_if_exists is 0, so the server creates the atom when needed; a failed reply gives
    // XCB_ATOM_NONE.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void TestWindow::setStringProperty(const char* name, const char* type, const QByteArray& value)
{
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, m_window, atom(name), atom(type), 8, uint32_t(value.size()),
                        value.constData());
}

xcb_pixmap_t createPicturePixmap(xcb_connection_t* c, xcb_drawable_t drawable, uint8_t depth, const QImage& source)
{
    // Converted to RGB32 so each row holds 32-bit pixels, sent as ZPixmap data at the given depth;
    // the caller owns and frees the pixmap.
    const QImage picture = source.convertToFormat(QImage::Format_RGB32);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap, drawable, uint16_t(picture.width()), uint16_t(picture.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Requests have a size limit: send the rows in strips that fit.
    const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    // The request limit is in 4-byte units, less 64 bytes for the header: 65535 units give 262076
    // bytes, so 960-byte rows of a 240-pixel-wide picture go 272 rows per strip. At least one row
    // is sent even when a single row exceeds the limit.
    const int stripRows = std::max(1, int(maxBytes / std::size_t(picture.bytesPerLine())));
    for (int y = 0; y < picture.height(); y += stripRows) {
        // The last strip takes what remains, e.g. 160 rows with 272-row strips go as one strip of
        // 160.
        const int rows = std::min(stripRows, picture.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(picture.width()), uint16_t(rows), 0, int16_t(y), 0, depth,
                      uint32_t(picture.bytesPerLine() * rows), picture.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    return pixmap;
}

// The picture becomes the window's background pixmap, which the server repaints by itself.
void TestWindow::setPicture(const QImage& source)
{
    xcb_connection_t* c = m_connection.get();
    // Kept in m_pixmap so the destructor frees it.
    m_pixmap = createPicturePixmap(c, m_window, m_screen->root_depth, source);
    const uint32_t value = m_pixmap;
    xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXMAP, &value);
    // Zero width and height clear the whole window, repainting it at once with the new background.
    xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
}

bool TestWindow::map(int timeoutMs)
{
    xcb_connection_t* c = m_connection.get();
    xcb_map_window(c, m_window);
    xcb_flush(c);
    // Under a window manager a window is shown once it is framed and marked managed
    // (WM_STATE); without one, once it is viewable.
    const bool managed = !m_overrideRedirect && windowManagerRunning();
    const xcb_atom_t wmState = atom("WM_STATE");
    // Polls until viewable and, for a managed window, also until WM_STATE is set and topLevel
    // differs from the window, meaning it was reparented into a frame; false after timeoutMs.
    return waitUntil(
        [&] {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                return false;
            if (!managed)
                return true;
            Reply<xcb_get_property_reply_t> state(
                xcb_get_property_reply(c, xcb_get_property(c, 0, m_window, wmState, wmState, 0, 2), nullptr));
            return state && state->type == wmState && topLevel() != m_window;
        },
        timeoutMs);
}

bool TestWindow::windowManagerRunning() const
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    // Only checks that the root names some window as the check; the check window's own property is
    // not read.
    return check && check->format == 32 && xcb_get_property_value_length(check.get()) >= 4;
}

void TestWindow::unmap()
{
    xcb_connection_t* c = m_connection.get();
    xcb_unmap_window(c, m_window);
    // Round trip so the unmap has been carried out before returning.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void TestWindow::raise()
{
    xcb_connection_t* c = m_connection.get();
    // On the client window: a window manager gets it as a request and restacks its frame.
    const uint32_t value = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &value);
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_window_t TestWindow::topLevel() const
{
    xcb_connection_t* c = m_connection.get();
    xcb_window_t current = m_window;
    // Climbs one parent at a time until the parent is the root; with no frame the result is the
    // window itself, and a failed query returns the window reached so far.
    while (true) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return current;
        current = tree->parent;
    }
}

QRect TestWindow::rootGeometry() const
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_window), nullptr));
    // Position comes from translating the window's origin into root coordinates and size from the
    // window itself, so a frame's border is excluded; an empty QRect when either reply fails.
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, m_window, m_screen->root, 0, 0), nullptr));
    if (!geometry || !origin)
        return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool TestWindow::waitUntilActive(int timeoutMs) const
{
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    return waitUntil(
        [&] {
            Reply<xcb_get_property_reply_t> reply(
                xcb_get_property_reply(c, xcb_get_property(c, 0, m_screen->root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
            return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4
                && *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get())) == m_window;
        },
        timeoutMs);
}

QImage TestWindow::quadrants(QSize size, QColor topLeft, QColor topRight, QColor bottomLeft, QColor bottomRight)
{
    QImage image(size, QImage::Format_RGB32);
    const int halfW = size.width() / 2;
    // Odd sizes give the extra column and row to the right and bottom blocks: 5x3 gives a 2x1
    // top-left and a 3x2 bottom-right.
    const int halfH = size.height() / 2;
    QPainter painter(&image);
    painter.fillRect(0, 0, halfW, halfH, topLeft);
    painter.fillRect(halfW, 0, size.width() - halfW, halfH, topRight);
    painter.fillRect(0, halfH, halfW, size.height() - halfH, bottomLeft);
    painter.fillRect(halfW, halfH, size.width() - halfW, size.height() - halfH, bottomRight);
    return image;
}

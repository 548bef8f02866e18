#include "platform/linux/X11WindowServer.h"

#include "core/KRLogger.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11DesktopBackground.h"
#include "platform/linux/X11ImageRequest.h"
#include "platform/linux/X11NamedPixmap.h"
#include "platform/linux/X11ShmSegment.h"

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[WindowServer] ") + message);
}

constexpr uint32_t kOpaqueBlack = 0xff000000u;

// While the server is grabbed no other client runs, so the stacking order read and the pixels
// read belong to the same moment. Released on every path out; the server also drops the
// grab on its own should this process die.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* c) : m_c(c) { xcb_grab_server(m_c); }
    ~ServerGrab()
    {
        xcb_ungrab_server(m_c);
        xcb_flush(m_c);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    xcb_connection_t* m_c;
};

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

// The image code below reads pixels as native 32-bit 0x??RRGGBB words, which is what almost
// every display with a 24- or 32-bit root delivers.
bool rootPixelFormatIsXrgb(xcb_connection_t* c, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool lsbHost = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != lsbHost)
        return false;
    bool bpp32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth)
            bpp32 = it.data->bits_per_pixel == 32;
    }
    if (!bpp32)
        return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

void fillRegion(QImage& image, const QRegion& region)
{
    for (const QRect& r : region) {
        const QRect clipped = r & image.rect();
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y)) + clipped.left();
            std::fill(line, line + clipped.width(), kOpaqueBlack);
        }
    }
}

void deleteSegmentReference(void* info)
{
    delete static_cast<std::shared_ptr<X11ShmSegment>*>(info);
}

}

struct X11WindowServer::TopLevel {
    xcb_window_t id = 0;
    QRect frame;   // outer rectangle, border included
    int borderWidth = 0;
    int depth = 0;
    bool overrideRedirect = false;
};

X11WindowServer::X11WindowServer(std::shared_ptr<X11Connection> connection, DevicePixelRatio devicePixelRatio,
                                 Composition composition)
    : m_connection(std::move(connection))
    , m_devicePixelRatio(devicePixelRatio ? std::move(devicePixelRatio) : DevicePixelRatio(&primaryScreenDevicePixelRatio))
{
    if (!m_connection)
        return;
    xcb_connection_t* c = m_connection->get();
    m_pixelFormatSupported = rootPixelFormatIsXrgb(c, m_connection->screen());

    if (extensionPresent(c, &xcb_shm_id)) {
        XcbReply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        m_shmUsable = version != nullptr;
    }
    m_hasShape = extensionPresent(c, &xcb_shape_id);
    if (extensionPresent(c, &xcb_randr_id)) {
        XcbReply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        m_hasRandrMonitors = version && (version->major_version > 1 || version->minor_version >= 5);
    }
    // Only windows redirected before they were covered have their covered parts to show, so
    // the redirection starts here and lasts as long as the connection.
    if (composition == Composition::WhereAvailable && m_connection->redirectTopLevels()) {
        m_composing = true;
        m_background = std::make_unique<X11DesktopBackground>(m_connection);
    }
}

X11WindowServer::~X11WindowServer() = default;

qreal X11WindowServer::primaryScreenDevicePixelRatio()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return 1.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

bool X11WindowServer::connected() const
{
    return m_connection && !xcb_connection_has_error(m_connection->get());
}

// The root's current size: the one in the connection setup is stale after a RandR change.
QRect X11WindowServer::rootRect() const
{
    xcb_connection_t* c = m_connection->get();
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_connection->root()), nullptr));
    if (!geometry)
        return QRect();
    return QRect(0, 0, geometry->width, geometry->height);
}

std::vector<X11WindowServer::Monitor> X11WindowServer::monitors()
{
    std::vector<Monitor> out;
    if (!connected() || !m_hasRandrMonitors)
        return out;
    xcb_connection_t* c = m_connection->get();
    XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_connection->root(), 1), nullptr));
    if (!reply)
        return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const QRect rect(it.data->x, it.data->y, it.data->width, it.data->height);
        if (!rect.isEmpty())
            out.push_back({rect, it.data->primary != 0});
    }
    return out;
}

// The primary monitor, else the first one, else the whole root.
QRect X11WindowServer::primaryRect()
{
    const std::vector<Monitor> all = monitors();
    const auto primary = std::find_if(all.begin(), all.end(), [](const Monitor& m) { return m.primary; });
    if (primary != all.end())
        return primary->rect;
    if (!all.empty())
        return all.front().rect;
    return rootRect();
}

std::optional<QRectF> X11WindowServer::mainScreenFrame()
{
    if (!connected())
        return std::nullopt;
    const QRect primary = primaryRect();
    if (primary.isEmpty())
        return std::nullopt;
    // Bottom-left origin relative to the main display: flipping y against the display's
    // height (H - y - h) must give the monitor's root y back.
    return QRectF(primary.x(), -primary.y(), primary.width(), primary.height());
}

QRectF X11WindowServer::mainDisplayBounds()
{
    if (!connected())
        return QRectF();
    return QRectF(primaryRect());
}

// Viewable children of the root, bottom to top. Input-only windows have no pixels, so they
// neither show nor cover anything.
std::vector<X11WindowServer::TopLevel> X11WindowServer::readStack()
{
    std::vector<TopLevel> stack;
    xcb_connection_t* c = m_connection->get();
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_connection->root()), nullptr));
    if (!tree)
        return stack;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_window_t own = m_background ? m_background->window() : xcb_window_t(XCB_WINDOW_NONE);

    // Every request goes out before the first reply is awaited: one round trip, not 2n.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(count);
    std::vector<xcb_get_geometry_cookie_t> geometryCookies(count);
    for (int i = 0; i < count; ++i) {
        attributeCookies[i] = xcb_get_window_attributes(c, children[i]);
        geometryCookies[i] = xcb_get_geometry(c, children[i]);
    }
    stack.reserve(count);
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        if (!attributes || !geometry || children[i] == own)
            continue;   // destroyed meanwhile, or ours
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = geometry->border_width;
        stack.push_back({children[i], QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border),
                         border, geometry->depth, attributes->override_redirect != 0});
    }
    return stack;
}

std::vector<OnScreenWindow> X11WindowServer::onScreenWindows()
{
    std::vector<OnScreenWindow> windows;
    if (!connected())
        return windows;
    const std::vector<TopLevel> stack = readStack();
    windows.reserve(stack.size());
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        windows.push_back({it->id, it->frame, it->overrideRedirect});
    return windows;
}

bool X11WindowServer::compositorRunning()
{
    return compositingManagerRuns(m_connection->get(), m_connection->root());
}

// One kept window in the place of left-out ones: where it shows there, and its pixels.
// The desktop background (no window) or one kept window, in the places of left-out ones.
struct X11WindowServer::Layer {
    bool blends = false;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::unique_ptr<X11NamedPixmap> pixmap;
    std::vector<std::pair<QRect, X11ImageRequest>> pieces;   // root coordinates
};

std::optional<QImage> X11WindowServer::compositeImage(const QRectF& area, const std::vector<uint32_t>& windowNumbers,
                                                      CaptureResolution resolution)
{
    if (windowNumbers.empty() || !connected())
        return std::nullopt;
    if (!m_pixelFormatSupported) {
        if (!m_loggedPixelFormat)
            log(QStringLiteral("The display's pixel format is not 32-bit XRGB; no image can be made"));
        m_loggedPixelFormat = true;
        return std::nullopt;
    }

    const QRect root = rootRect();
    QRect target;
    if (isInfiniteRect(area)) {
        for (const Monitor& m : monitors())
            target |= m.rect;
        if (target.isEmpty())
            target = root;
        target &= root;
    } else {
        target = area.toAlignedRect() & root;
    }
    if (target.isEmpty())
        return std::nullopt;

    // Asked before the grab: nothing that could wait on another X client may run inside it.
    const qreal ratio = resolution == CaptureResolution::Nominal ? m_devicePixelRatio() : 1.0;
    const bool translucencyBlends = compositorRunning();
    if (m_composing)
        m_background->prepare(root);
    const std::unordered_set<uint32_t> kept(windowNumbers.begin(), windowNumbers.end());
    xcb_connection_t* c = m_connection->get();

    std::optional<QImage> image;
    QRegion hide;
    std::vector<Layer> layers;   // what lies beneath the left-out windows, bottom to top
    QElapsedTimer grabClock;
    grabClock.start();
    {
        ServerGrab grab(c);
        // Everything viewable that is not in the kept list is left out, also a window that
        // appeared after the caller read its list.
        const std::vector<TopLevel> stack = readStack();
        const std::size_t n = stack.size();
        std::vector<bool> isKept(n);
        for (std::size_t i = 0; i < n; ++i)
            isKept[i] = kept.count(stack[i].id) != 0;

        // A kept window covers a left-out one below it only where it really has pixels: a
        // shaped window only inside its shape, a translucent one under a compositor nowhere.
        // Composing also needs the shape of the kept windows below a left-out one.
        std::vector<bool> needsShape(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            if (isKept[i])
                continue;
            for (std::size_t j = m_composing ? 0 : i + 1; j < n; ++j) {
                if (isKept[j] && stack[j].frame.intersects(stack[i].frame))
                    needsShape[j] = true;
            }
        }
        std::vector<QRegion> shapes(n);
        std::vector<bool> opaque(n);
        std::vector<std::optional<xcb_shape_get_rectangles_cookie_t>> shapeCookies(n);
        // Composing may need the pixmap of any kept window a left-out one overlaps: asked for
        // with the shapes, so that the answers come in the same round trip.
        std::vector<std::unique_ptr<X11NamedPixmap>> pixmaps(n);
        const bool composing = m_composing && std::find(isKept.begin(), isKept.end(), false) != isKept.end();
        if (composing)
            m_background->request();
        for (std::size_t j = 0; j < n; ++j) {
            opaque[j] = !(translucencyBlends && stack[j].depth == 32);
            if (needsShape[j] && m_hasShape && (opaque[j] || m_composing))
                shapeCookies[j] = xcb_shape_get_rectangles(c, stack[j].id, XCB_SHAPE_SK_BOUNDING);
            if (needsShape[j] && composing)
                pixmaps[j] = std::make_unique<X11NamedPixmap>(c, stack[j].id);
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (!needsShape[j] || (!opaque[j] && !m_composing))
                continue;
            shapes[j] = QRegion(stack[j].frame);
            if (!shapeCookies[j])
                continue;
            XcbReply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(c, *shapeCookies[j], nullptr));
            if (!shape)
                continue;
            // Shape rectangles are relative to the window's inside corner, within the border.
            const QPoint origin = stack[j].frame.topLeft() + QPoint(stack[j].borderWidth, stack[j].borderWidth);
            QRegion shaped;
            const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.get());
            const int rectCount = xcb_shape_get_rectangles_rectangles_length(shape.get());
            for (int k = 0; k < rectCount; ++k)
                shaped += QRect(origin.x() + rects[k].x, origin.y() + rects[k].y, rects[k].width, rects[k].height);
            shapes[j] = shaped & QRegion(stack[j].frame);
        }

        QRegion coveredAbove;
        for (std::size_t k = n; k-- > 0;) {
            if (!isKept[k])
                hide += QRegion(stack[k].frame) - coveredAbove;
            else if (opaque[k])
                coveredAbove += shapes[k];
        }
        hide &= target;

        // What lies beneath is read now, while the stacking order read above holds.
        if (composing && !hide.isEmpty())
            requestBeneath(stack, isKept, shapes, opaque, pixmaps, hide, layers);
        image = grabRoot(target);
        if (composing)
            m_background->release();
    }
    m_lastServerGrabNs = grabClock.nsecsElapsed();
    if (!image)
        return std::nullopt;

    if (!hide.isEmpty()) {
        // Black first: whatever cannot be read stays black.
        fillRegion(*image, hide.translated(-target.topLeft()));
        if (m_composing) {
            paintLayers(*image, target, layers);
        } else {
            if (!m_loggedNoComposition)
                log(QStringLiteral("Without the Composite extension left-out windows are painted black"));
            m_loggedNoComposition = true;
        }
    }
    layers.clear();

    if (resolution == CaptureResolution::Nominal && ratio > 1.0) {
        const QSize logical(std::max(1, qRound(target.width() / ratio)), std::max(1, qRound(target.height() / ratio)));
        QImage scaled = image->scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.format() != QImage::Format_RGB32)
            scaled = scaled.convertToFormat(QImage::Format_RGB32);
        return scaled;
    }
    return image;
}

// Inside the grab: asks for what lies beneath the left-out windows where it shows there, in
// painting order: the desktop background, then the kept windows back to front, of each only
// the part no kept window above hides. The answers arrive before the screen's, still inside
// the grab; the pixels go through one shared-memory block where there is MIT-SHM.
void X11WindowServer::requestBeneath(const std::vector<TopLevel>& stack, const std::vector<bool>& isKept,
                                     const std::vector<QRegion>& shapes, const std::vector<bool>& opaque,
                                     std::vector<std::unique_ptr<X11NamedPixmap>>& pixmaps, const QRegion& hide,
                                     std::vector<Layer>& layers)
{
    xcb_connection_t* c = m_connection->get();
    const auto bytesOf = [](const QRegion& region) {
        std::size_t bytes = 0;
        for (const QRect& r : region)
            bytes += std::size_t(r.width()) * std::size_t(r.height()) * 4;
        return bytes;
    };

    struct Part {
        std::size_t index;
        QRegion shows;
    };
    std::vector<Part> parts;   // top to bottom
    QRegion coveredInside;
    for (std::size_t j = stack.size(); j-- > 0;) {
        const QRegion region = isKept[j] ? hide & shapes[j] : QRegion();
        if (region.isEmpty())
            continue;
        const QRegion shows = region - coveredInside;
        if (opaque[j])
            coveredInside += region;
        if (!shows.isEmpty() && pixmaps[j])
            parts.push_back({j, shows});
    }
    const QRegion desktop = hide - coveredInside;

    // Kept from capture to capture, grown when too small.
    std::size_t bytes = bytesOf(desktop);
    for (const Part& part : parts)
        bytes += bytesOf(part.shows);
    if (m_shmUsable && (!m_pieceSegment || m_pieceSegment->size() < bytes))
        m_pieceSegment = X11ShmSegment::create(m_connection, bytes);
    const X11ShmSegment* segment = m_shmUsable ? m_pieceSegment.get() : nullptr;
    std::size_t offset = 0;

    // The first answer awaited: every pixmap was named by then.
    if (!desktop.isEmpty()) {
        const xcb_drawable_t background = m_background->drawable();
        if (background != XCB_NONE) {
            m_background->refresh(desktop);
            Layer layer;
            layer.pieces = requestImages(c, background, desktop, QPoint(0, 0), segment, offset);
            layers.push_back(std::move(layer));
        } else {
            logUnreadable(XCB_WINDOW_NONE);
        }
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        const TopLevel& window = stack[part->index];
        std::unique_ptr<X11NamedPixmap>& pixmap = pixmaps[part->index];
        if (!pixmap->named()) {
            logUnreadable(window.id);
            continue;
        }
        Layer layer;
        layer.blends = !opaque[part->index];
        layer.window = window.id;
        // The pixmap holds the window with its border, from the frame's outer corner.
        layer.pieces = requestImages(c, pixmap->id(), part->shows, window.frame.topLeft(), segment, offset);
        layer.pixmap = std::move(pixmap);
        layers.push_back(std::move(layer));
    }
}

void X11WindowServer::paintLayers(QImage& image, const QRect& target, std::vector<Layer>& layers)
{
    QPainter painter(&image);
    painter.translate(-target.topLeft());
    for (Layer& layer : layers) {
        painter.setCompositionMode(layer.blends ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
        for (auto& [area, request] : layer.pieces) {
            if (const std::optional<QImage> pixels = request.take())
                painter.drawImage(area.topLeft(), *pixels);
            else
                logUnreadable(layer.window);   // its part stays black
        }
    }
}

void X11WindowServer::logUnreadable(xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE) {
        if (!m_loggedUnreadableBackground)
            log(QStringLiteral("The desktop background could not be read; it shows black where windows are left out"));
        m_loggedUnreadableBackground = true;
        return;
    }
    if (!m_loggedUnreadableWindow)
        log(QStringLiteral("The contents of window %1 could not be read; it shows black where windows are left out").arg(window));
    m_loggedUnreadableWindow = true;
}

std::optional<QImage> X11WindowServer::grabRoot(const QRect& area)
{
    return grab(m_connection->root(), area);
}

std::optional<QImage> X11WindowServer::grab(xcb_drawable_t drawable, const QRect& area)
{
    if (m_shmUsable) {
        if (std::optional<QImage> image = grabWithSharedMemory(drawable, area))
            return image;
    }
    return X11ImageRequest(m_connection->get(), drawable, area).take();
}

std::optional<QImage> X11WindowServer::grabWithSharedMemory(xcb_drawable_t drawable, const QRect& area)
{
    const std::size_t bytes = std::size_t(area.width()) * std::size_t(area.height()) * 4;
    // A segment still held by an earlier image stays with that image.
    if (m_segment && (m_segment.use_count() > 1 || m_segment->size() < bytes))
        m_segment.reset();
    if (!m_segment) {
        m_segment = X11ShmSegment::create(m_connection, bytes);
        if (!m_segment) {
            log(QStringLiteral("MIT-SHM unavailable, grabbing through GetImage"));
            m_shmUsable = false;
            return std::nullopt;
        }
    }
    xcb_connection_t* c = m_connection->get();
    const auto cookie = xcb_shm_get_image(c, drawable, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                                          uint16_t(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->serverSegment(), 0);
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
    if (!reply || reply->size < bytes)
        return std::nullopt;
    // The image uses the segment's memory directly; the segment lives as long as the image.
    auto* reference = new std::shared_ptr<X11ShmSegment>(m_segment);
    return QImage(m_segment->data(), area.width(), area.height(), qsizetype(area.width()) * 4, QImage::Format_RGB32,
                  &deleteSegmentReference, reference);
}

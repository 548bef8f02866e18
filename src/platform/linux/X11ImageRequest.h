#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <QRegion>

#include <optional>
#include <utility>
#include <vector>

// One GetImage on its way to the server. Sent when made, so that many can be in flight
// before the first answer is awaited; an answer never taken is discarded.
class X11ImageRequest {
public:
    X11ImageRequest(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& area);
    ~X11ImageRequest();

    X11ImageRequest(X11ImageRequest&& other) noexcept;
    X11ImageRequest& operator=(X11ImageRequest&&) = delete;
    X11ImageRequest(const X11ImageRequest&) = delete;
    X11ImageRequest& operator=(const X11ImageRequest&) = delete;

    // The pixels, owning the reply's buffer: RGB32 from a 24-bit drawable, premultiplied ARGB32
    // from a 32-bit one. None when the server refused or the depth is another.
    std::optional<QImage> take();

private:
    xcb_connection_t* m_c;
    xcb_get_image_cookie_t m_cookie;
    QSize m_size;
    bool m_pending = true;
};

// Every rectangle of `region` (root coordinates) read from `drawable`, whose corner lies at
// `origin`: only the pixels that will be used cross the socket.
std::vector<std::pair<QRect, X11ImageRequest>> requestImages(xcb_connection_t* c, xcb_drawable_t drawable, const QRegion& region,
                                                             QPoint origin);

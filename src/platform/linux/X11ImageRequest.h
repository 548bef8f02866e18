#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <QRegion>

#include <optional>
#include <utility>
#include <vector>

class X11ShmSegment;

// One GetImage on its way to the server. Sent when made, so that many can be in flight
// before the first answer is awaited; an answer never taken is discarded.
class X11ImageRequest {
public:
    X11ImageRequest(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& area);
    // Through MIT-SHM into `segment` at `offset`: the pixels never cross the socket. The
    // image taken uses the segment's memory, which must outlive it.
    X11ImageRequest(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& area, const X11ShmSegment& segment, std::size_t offset);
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
    xcb_get_image_cookie_t m_cookie{};
    xcb_shm_get_image_cookie_t m_shmCookie{};
    uint8_t* m_shmData = nullptr;
    QSize m_size;
    bool m_pending = true;
};

// Every rectangle of `region` (root coordinates) read from `drawable`, whose corner lies at
// `origin`: only the pixels that will be used cross the socket.
// With `segment`, through it from `offset` on, which grows by each rectangle's size.
std::vector<std::pair<QRect, X11ImageRequest>> requestImages(xcb_connection_t* c, xcb_drawable_t drawable, const QRegion& region,
                                                             QPoint origin, const X11ShmSegment* segment, std::size_t& offset);

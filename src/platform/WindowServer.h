#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

struct OnScreenWindow {
    uint32_t number = 0;     // top-level window id (the window manager's frame where there is one)
    QRect frame;             // in root-window pixels
    bool overrideRedirect = false;
};

enum class CaptureResolution { Best, Nominal };

// The window system: which windows are on screen, the screens, and one image composed of
// a chosen set of windows.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // Viewable top-level windows, front to back; empty when the list cannot be read.
    virtual std::vector<OnScreenWindow> onScreenWindows() = 0;

    // The image of exactly the listed windows over `area` (root coordinates, top-left origin).
    // An infinite `area` means the union of all screens. Windows that are on screen but not
    // listed never show: what lies beneath them shows in their place, or where that cannot be
    // read their visible part is painted over. Yields none when no image can be made (no
    // display, an empty list, an unreadable screen).
    virtual std::optional<QImage> compositeImage(const QRectF& area, const std::vector<uint32_t>& windowNumbers,
                                                 CaptureResolution resolution) = 0;

    // The main screen's frame with a bottom-left origin relative to the main display
    // (so that flipping against mainDisplayBounds().height() gives root coordinates back).
    virtual std::optional<QRectF> mainScreenFrame() = 0;
    // The main display's bounds in root coordinates.
    virtual QRectF mainDisplayBounds() = 0;
};

// The rectangle that stands for "every screen".
inline QRectF infiniteRect()
{
    constexpr qreal big = 1e30;
    return QRectF(-big / 2, -big / 2, big, big);
}

inline bool isInfiniteRect(const QRectF& r)
{
    return r.width() >= 1e29 && r.height() >= 1e29;
}

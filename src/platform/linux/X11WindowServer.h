#pragma once

#include "platform/WindowServer.h"

#include <xcb/xcb.h>

#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>

class X11Connection;
class X11DesktopBackground;
class X11NamedPixmap;
class X11ShmSegment;

// The X11 window system: top-level windows are the root's children (the window manager's
// frames where there is one), the screens are RandR monitors, and the composite image is a
// grab of the root in which every window that was not asked for is replaced by what lies
// beneath it: the kept windows' own contents (which the server keeps for every top-level
// once they are redirected through the Composite extension) over the desktop background.
// Without Composite, or where a window's contents cannot be read, that place is painted
// black instead.
class X11WindowServer final : public WindowServer {
public:
    // The device pixel ratio of the primary screen, for nominal-resolution images.
    using DevicePixelRatio = std::function<qreal()>;

    enum class Composition {
        WhereAvailable,
        Refused,   // paint left-out windows black even where Composite is there
    };

    // `connection` may be null (no display): then nothing is on screen and no image is made.
    // Without `devicePixelRatio`, the primary QScreen's ratio is used (1 without a GUI app).
    explicit X11WindowServer(std::shared_ptr<X11Connection> connection, DevicePixelRatio devicePixelRatio = {},
                             Composition composition = Composition::WhereAvailable);
    ~X11WindowServer() override;

    std::vector<OnScreenWindow> onScreenWindows() override;
    std::optional<QImage> compositeImage(const QRectF& area, const std::vector<uint32_t>& windowNumbers,
                                         CaptureResolution resolution) override;
    std::optional<QRectF> mainScreenFrame() override;
    QRectF mainDisplayBounds() override;

    struct Monitor {
        QRect rect;   // root coordinates
        bool primary = false;
    };
    // The active RandR monitors; empty when RandR has none to tell.
    std::vector<Monitor> monitors();
    // Whether grabs go through MIT-SHM (else plain GetImage).
    bool usesSharedMemory() const { return m_shmUsable; }
    // Whether left-out windows are replaced by what lies beneath them (else painted black).
    bool composes() const { return m_composing; }
    // How long the last composite image held the X server grabbed (other clients wait).
    qint64 lastServerGrabNs() const { return m_lastServerGrabNs; }

    // The default ratio source: the primary QScreen, or 1.
    static qreal primaryScreenDevicePixelRatio();

private:
    struct TopLevel;
    bool connected() const;
    QRect rootRect() const;
    QRect primaryRect();
    struct Layer;
    std::vector<TopLevel> readStack();
    void requestBeneath(const std::vector<TopLevel>& stack, const std::vector<bool>& isKept, const std::vector<QRegion>& shapes,
                        const std::vector<bool>& opaque, std::vector<std::unique_ptr<X11NamedPixmap>>& pixmaps, const QRegion& hide,
                        std::vector<Layer>& layers);
    void paintLayers(QImage& image, const QRect& target, std::vector<Layer>& layers);
    // Once: a window's contents (none: the desktop background's) could not be read.
    void logUnreadable(xcb_window_t window);
    std::optional<QImage> grabRoot(const QRect& area);
    std::optional<QImage> grab(xcb_drawable_t drawable, const QRect& area);
    std::optional<QImage> grabWithSharedMemory(xcb_drawable_t drawable, const QRect& area);
    bool compositorRunning();

    std::shared_ptr<X11Connection> m_connection;
    DevicePixelRatio m_devicePixelRatio;
    bool m_pixelFormatSupported = false;
    bool m_shmUsable = false;
    bool m_hasShape = false;
    bool m_hasRandrMonitors = false;
    bool m_loggedPixelFormat = false;
    bool m_composing = false;
    bool m_loggedNoComposition = false;
    bool m_loggedUnreadableWindow = false;
    bool m_loggedUnreadableBackground = false;
    qint64 m_lastServerGrabNs = 0;
    std::unique_ptr<X11DesktopBackground> m_background;
    // For what lies beneath left-out windows.
    std::shared_ptr<X11ShmSegment> m_pieceSegment;
    // Reused from grab to grab; a new one is made only while an image still uses it.
    std::shared_ptr<X11ShmSegment> m_segment;
};

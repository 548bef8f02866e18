/*
 * Asks the X11 server whether a compositor announces blur behind windows. applyTo records that
 * decision as a dynamic property on the top-level window. Every VisualEffect inside that window
 * reads the property through isBlurred to choose between a translucent and an opaque fill. Without
 * an X11 connection, blur is never offered.
 */
#include "ui/VisualEffect.h"

#include "platform/linux/X11Connection.h"

#include <QGuiApplication>
#include <QPainter>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
constexpr const char* kBlurProperty = "quillotBlurBehind";

xcb_connection_t* x11Connection()
{
    // Null when there is no application or it does not run on X11, for instance under Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name)
{
    // only_if_exists is 1, so an atom no client has created comes back as XCB_ATOM_NONE instead of
    // being made; a failed reply gives the same.
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The first screen's root; rem of zero means the server listed no screens.
    return it.rem ? it.data->root : xcb_window_t(XCB_NONE);
}
}

VisualEffect::VisualEffect(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
}

bool VisualEffect::compositorOffersBlur()
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    if (!compositingManagerRuns(c, rootWindow(c)))
        return false;

    const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    const xcb_atom_t blur = atom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (supported == XCB_ATOM_NONE || blur == XCB_ATOM_NONE)
        return false;
    XcbReply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(c), supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!list || list->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
    // The value length is in bytes, so 12 bytes of 32-bit atoms give a count of 3.
    const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == blur)
            return true;
    }
    return false;
}

bool VisualEffect::translucencyShows(const QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return true;
    const bool hasNativeWindow = window && window->testAttribute(Qt::WA_WState_Created);
    // Calling winId() on a widget without a native window would create one, so the root window is
    // asked instead until the window exists.
    return compositingManagerRuns(c, hasNativeWindow ? xcb_window_t(window->winId()) : rootWindow(c));
}

void VisualEffect::applyTo(QWidget* window)
{
    const bool blurred = compositorOffersBlur();
    window->setProperty(kBlurProperty, blurred);
    if (!blurred)
        return;
    // The window is made translucent only when blur will soften what shows through; otherwise it
    // stays opaque.
    window->setAttribute(Qt::WA_TranslucentBackground, true);
    xcb_connection_t* c = x11Connection();
    const xcb_atom_t blur = atom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    // An empty region asks for blur behind the whole window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), blur, XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(c);
}

bool VisualEffect::isBlurred() const
{
    return window() && window()->property(kBlurProperty).toBool();
}

void VisualEffect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = palette().color(QPalette::Active, QPalette::Window);
    // Alpha 200 of 255 lets the blurred desktop show faintly through the window colour.
    if (isBlurred())
        color.setAlpha(200);
    // Source mode writes the colour with its alpha as given, rather than blending it over what was
    // painted before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), color);
}

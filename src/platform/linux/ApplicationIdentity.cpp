/*
 * Resolves an X11 window to an application identifier. identifierOf steps down from a possible
 * window-manager frame to the client window, reads that client's hints, and matches them against
 * the installed desktop entries. Every property read goes through one helper that caps its length
 * and sends no request for an unknown atom. The resolution rejects the lock-screen and
 * screen-saver identifiers at every step, so a window's own properties can never yield either. All
 * X requests go through the shared connection, and each one waits for its reply before the next is
 * sent.
 */
#include "platform/linux/ApplicationIdentity.h"

#include "platform/FrontmostApplication.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/X11Connection.h"

#include <QByteArray>

#include <deque>

namespace {
// The GetProperty length is counted in 32-bit units. A longer value comes back cut short rather
// than failing.
constexpr uint32_t kMaxPropertyWords = 1024;   // 4 KiB: far more than any name needs

XcbReply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // An unknown atom sends no request and yields an empty reply, which callers treat like an
    // absent property.
    if (name == XCB_ATOM_NONE)
        return nullptr;
    return XcbReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, kMaxPropertyWords), nullptr));
}

QByteArray propertyBytes(const xcb_get_property_reply_t* reply)
{
    // Only 8-bit properties are text. A missing property, or one of another format, reads as
    // empty.
    if (!reply || reply->format != 8)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// The lock screen's and the screen saver's names suppress every capture while they are in
// front; only the frontmost-application backend may give them, never a window's own claim.
bool isReserved(const std::optional<QString>& id)
{
    return id && (*id == QLatin1String(kLoginWindowIdentifier) || *id == QLatin1String(kScreenSaverIdentifier));
}

QString text(const QByteArray& bytes)
{
    // Properties are often stored with a trailing NUL.
    const int end = bytes.indexOf('\0');
    // Example: the bytes "name\0" become "name". Without a NUL the whole value is decoded, and
    // surrounding whitespace is then removed.
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end)).trimmed();
}
}

ApplicationIdentity::ApplicationIdentity(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

std::optional<QString> ApplicationIdentity::identifierOf(xcb_window_t window)
{
    // Without a connection, or for the null window, there is nothing to ask.
    if (!m_connection || window == XCB_WINDOW_NONE)
        return std::nullopt;
    return identifierFrom(readHints(clientWindow(window)));
}

xcb_window_t ApplicationIdentity::clientWindow(xcb_window_t window)
{
    if (!m_connection)
        return window;
    xcb_connection_t* c = m_connection->get();
    // The window manager sets WM_STATE on the client windows it manages, not on its frames, so
    // having it is what marks a client here.
    const xcb_atom_t wmState = m_connection->atom("WM_STATE");
    auto hasWmState = [&](xcb_window_t w) {
        const auto reply = property(c, w, wmState, XCB_GET_PROPERTY_TYPE_ANY);
        // A missing property comes back as a reply of type None rather than as no reply, so the
        // type is what decides.
        return reply && reply->type != XCB_ATOM_NONE;
    };
    if (hasWmState(window))
        return window;
    // Breadth first and shallow: a frame holds its client a level or two down.
    std::deque<std::pair<xcb_window_t, int>> queue{{window, 0}};
    while (!queue.empty()) {
        const auto [current, depth] = queue.front();
        queue.pop_front();
        // A window that vanished or cannot be queried is skipped, and the search goes on.
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            if (hasWmState(children[i]))
                return children[i];
            // Children are queued only from depths 0 and 1. Windows down to three levels below
            // `window` are therefore checked for WM_STATE, and none deeper.
            if (depth < 2)
                queue.push_back({children[i], depth + 1});
        }
    }
    // When no client is found, the window itself is read, so a bare window still yields whatever
    // hints it carries.
    return window;
}

ApplicationIdentity::WindowHints ApplicationIdentity::readHints(xcb_window_t client)
{
    WindowHints hints;
    if (!m_connection)
        return hints;
    xcb_connection_t* c = m_connection->get();
    const xcb_atom_t utf8 = m_connection->atom("UTF8_STRING");
    hints.gtkApplicationId = text(propertyBytes(property(c, client, m_connection->atom("_GTK_APPLICATION_ID"), utf8).get()));
    hints.kdeDesktopFile = text(propertyBytes(property(c, client, m_connection->atom("_KDE_NET_WM_DESKTOP_FILE"), utf8).get()));

    // WM_CLASS holds two NUL-terminated strings, instance then class. For example, "calc\0Calc\0"
    // splits into "calc", "Calc" and a trailing empty part.
    const QByteArray wmClass = propertyBytes(property(c, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).get());
    const QList<QByteArray> parts = wmClass.split('\0');
    if (!parts.isEmpty())
        hints.wmClassInstance = QString::fromLocal8Bit(parts.value(0)).trimmed();
    // value(1) gives an empty string when WM_CLASS is absent or holds only one string.
    hints.wmClassName = QString::fromLocal8Bit(parts.value(1)).trimmed();

    const auto pid = property(c, client, m_connection->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // The value length is in bytes, so at least 4 means one 32-bit cardinal is present. Any other
    // format leaves pid unset.
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
        hints.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
    return hints;
}

std::optional<QString> ApplicationIdentity::identifierFrom(const WindowHints& hints)
{
    // Uses the process-wide index of installed desktop entries. The overload below does the work
    // with an index passed in.
    return identifierFrom(hints, *DesktopEntryIndex::current());
}

std::optional<QString> ApplicationIdentity::identifierFrom(const WindowHints& hints, const DesktopEntryIndex& index)
{
    // Each hint in turn; one that names a reserved identifier is passed over like an empty one.
    auto usable = [](const std::optional<QString>& id) { return id && !id->isEmpty() && !isReserved(id); };
    if (usable(hints.gtkApplicationId))
        return hints.gtkApplicationId;
    if (!hints.kdeDesktopFile.isEmpty()) {
        QString id = hints.kdeDesktopFile;
        // Strips the 8-character suffix, so "foo.desktop" becomes "foo". A name that is then empty
        // or reserved falls through to WM_CLASS.
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        if (usable(id))
            return id;
    }
    // The class names the application ("Gnome-calculator"), the instance this run of it;
    // the class is asked first at every step.
    const QString& wmClass = hints.wmClassName;
    const QString& instance = hints.wmClassInstance;
    // A desktop entry that declares the window's class as its StartupWMClass is preferred to the
    // raw class, whose spelling may differ from the entry's id.
    if (auto id = index.idForStartupWMClass(wmClass); usable(id))
        return id;
    if (auto id = index.idForStartupWMClass(instance); usable(id))
        return id;
    // Exact id equality, with the class tried against every entry before the instance. An empty
    // name never matches.
    for (const QString& name : {wmClass, instance}) {
        for (const auto& app : index.applications()) {
            if (!name.isEmpty() && app.id == name && usable(app.id))
                return app.id;
        }
    }
    if (auto id = index.idNamed(wmClass); usable(id))
        return id;
    if (auto id = index.idNamed(instance); usable(id))
        return id;
    // Nothing in the index matched, so the raw class is returned as it is. A window therefore gets
    // an identifier unless both of its WM_CLASS names are empty or reserved.
    if (usable(wmClass))
        return wmClass;
    // A WM_CLASS without its class part still names the application.
    if (usable(instance))
        return instance;
    return std::nullopt;
}

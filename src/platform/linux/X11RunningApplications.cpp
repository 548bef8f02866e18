#include "platform/linux/X11RunningApplications.h"

#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/X11Connection.h"

#include <QByteArray>

#include <algorithm>
#include <map>

namespace {
constexpr uint32_t kNameWords = 1024;   // 4 KiB of a name property is plenty
constexpr uint32_t kMaxClientWords = 65536;
constexpr int kMaxFrameDepth = 8;

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t words)
{
    return xcb_get_property(c, 0, window, name, type, 0, words);
}

PropertyReply answer(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    return PropertyReply(xcb_get_property_reply(c, cookie, nullptr));
}

QByteArray bytesOf(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

QString trimmedText(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end)).trimmed();
}

std::optional<uint32_t> cardinalOf(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

struct HintCookies {
    xcb_get_property_cookie_t pid, wmClass, gtk, kde, transient;
};

HintCookies askHints(X11Connection& x, xcb_window_t window, xcb_atom_t utf8)
{
    xcb_connection_t* c = x.get();
    return {ask(c, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1),
            ask(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kNameWords),
            ask(c, window, x.atom("_GTK_APPLICATION_ID"), utf8, kNameWords),
            ask(c, window, x.atom("_KDE_NET_WM_DESKTOP_FILE"), utf8, kNameWords),
            ask(c, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1)};
}

void readHints(xcb_connection_t* c, const HintCookies& cookies, X11RunningApplications::WindowFacts& facts,
               const DesktopEntryIndex& index)
{
    ApplicationIdentity::WindowHints hints;
    const PropertyReply pid = answer(c, cookies.pid);
    hints.pid = cardinalOf(pid.get());
    const QList<QByteArray> parts = bytesOf(answer(c, cookies.wmClass).get()).split('\0');
    hints.wmClassInstance = QString::fromLocal8Bit(parts.value(0)).trimmed();
    hints.wmClassName = QString::fromLocal8Bit(parts.value(1)).trimmed();
    hints.gtkApplicationId = trimmedText(bytesOf(answer(c, cookies.gtk).get()));
    hints.kdeDesktopFile = trimmedText(bytesOf(answer(c, cookies.kde).get()));
    facts.transientFor = cardinalOf(answer(c, cookies.transient).get()).value_or(XCB_WINDOW_NONE);
    facts.pid = hints.pid.value_or(0);
    facts.identifier = ApplicationIdentity::identifierFrom(hints, index);
}
}

X11RunningApplications::X11RunningApplications(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

std::vector<X11RunningApplications::Group> X11RunningApplications::group(const std::vector<WindowFacts>& facts)
{
    std::vector<Group> groups;
    auto findGroup = [&](const RunningApplication& app) -> Group* {
        for (Group& g : groups) {
            if (g.application == app)
                return &g;
        }
        return nullptr;
    };
    auto add = [&](const RunningApplication& app, size_t index) {
        if (Group* g = findGroup(app)) {
            g->windows.push_back(index);
            return;
        }
        groups.push_back({app, {index}});
    };

    std::map<xcb_window_t, RunningApplication> clientApplication;
    for (size_t i = 0; i < facts.size(); ++i) {
        if (facts[i].popup)
            continue;
        const RunningApplication app{facts[i].identifier, facts[i].pid};
        clientApplication[facts[i].window] = app;
        add(app, i);
    }
    const size_t clientGroups = groups.size();

    for (size_t i = 0; i < facts.size(); ++i) {
        const WindowFacts& popup = facts[i];
        if (!popup.popup)
            continue;
        const Group* owner = nullptr;
        if (popup.pid != 0) {
            for (size_t g = 0; g < clientGroups; ++g) {
                if (groups[g].application.processIdentifier != popup.pid)
                    continue;
                if (!owner || (popup.identifier && groups[g].application.bundleIdentifier == popup.identifier))
                    owner = &groups[g];
            }
        }
        if (!owner && popup.transientFor != XCB_WINDOW_NONE) {
            const auto it = clientApplication.find(popup.transientFor);
            if (it != clientApplication.end())
                owner = findGroup(it->second);
        }
        if (!owner && popup.pid == 0 && popup.identifier) {
            for (size_t g = 0; g < clientGroups && !owner; ++g) {
                if (groups[g].application.bundleIdentifier == popup.identifier)
                    owner = &groups[g];
            }
        }
        // A menu of an application without managed windows (a tray icon's) is still its own.
        const RunningApplication app = owner ? owner->application : RunningApplication{popup.identifier, popup.pid};
        add(app, i);
    }
    return groups;
}

std::vector<RunningApplication> X11RunningApplications::runningApplications()
{
    m_facts.clear();
    m_groups.clear();
    if (!m_connection)
        return {};
    X11Connection& x = *m_connection;
    xcb_connection_t* c = x.get();
    const xcb_window_t root = x.root();
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const std::shared_ptr<const DesktopEntryIndex> index = DesktopEntryIndex::current();

    const auto clientsCookie = ask(c, root, x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, kMaxClientWords);
    const auto treeCookie = xcb_query_tree(c, root);
    std::vector<xcb_window_t> clients;
    if (const PropertyReply reply = answer(c, clientsCookie); reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        clients.assign(windows, windows + xcb_get_property_value_length(reply.get()) / 4);
    }
    std::vector<xcb_window_t> topLevels;
    if (XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr)); tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        topLevels.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }

    // Viewable override-redirect top-levels, front to back like the on-screen list.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    attributeCookies.reserve(topLevels.size());
    for (xcb_window_t w : topLevels)
        attributeCookies.push_back(xcb_get_window_attributes(c, w));
    std::vector<xcb_window_t> popups;
    for (size_t i = 0; i < topLevels.size(); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
            && std::find(clients.begin(), clients.end(), topLevels[i]) == clients.end())
            popups.push_back(topLevels[i]);
    }
    std::reverse(popups.begin(), popups.end());

    for (xcb_window_t w : clients)
        m_facts.push_back({w, std::nullopt, false, 0, std::nullopt, XCB_WINDOW_NONE});
    for (xcb_window_t w : popups)
        m_facts.push_back({w, w, true, 0, std::nullopt, XCB_WINDOW_NONE});

    std::vector<HintCookies> hintCookies;
    hintCookies.reserve(m_facts.size());
    for (const WindowFacts& f : m_facts)
        hintCookies.push_back(askHints(x, f.window, utf8));

    // Climb from each client to its top-level ancestor, one level for all clients at a time.
    std::vector<xcb_window_t> current(clients.begin(), clients.end());
    std::vector<bool> done(clients.size(), false);
    for (int depth = 0; depth < kMaxFrameDepth; ++depth) {
        std::vector<std::pair<size_t, xcb_query_tree_cookie_t>> pending;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!done[i])
                pending.push_back({i, xcb_query_tree(c, current[i])});
        }
        if (pending.empty())
            break;
        for (const auto& [i, cookie] : pending) {
            XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
            if (!tree) {
                done[i] = true;   // the window is gone: no number
            } else if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) {
                m_facts[i].number = current[i];
                done[i] = true;
            } else {
                current[i] = tree->parent;
            }
        }
    }

    for (size_t i = 0; i < m_facts.size(); ++i)
        readHints(c, hintCookies[i], m_facts[i], *index);

    m_groups = group(m_facts);
    std::vector<RunningApplication> out;
    out.reserve(m_groups.size());
    for (const Group& g : m_groups)
        out.push_back(g.application);
    return out;
}

AccessibleWindow X11RunningApplications::titleFrom(const std::optional<TitleProperty>& netWmName,
                                                   const std::optional<TitleProperty>& wmName, const TitleTypes& types)
{
    auto stripNul = [](const QByteArray& bytes) {
        const int end = bytes.indexOf('\0');
        return end < 0 ? bytes : bytes.left(end);
    };
    if (netWmName && netWmName->present && netWmName->type == types.utf8String && netWmName->format == 8)
        return {true, QString::fromUtf8(stripNul(netWmName->bytes)), std::nullopt};
    if (wmName && wmName->present) {
        if (wmName->format == 8 && (wmName->type == XCB_ATOM_STRING || wmName->type == types.compoundText))
            return {true, QString::fromLatin1(stripNul(wmName->bytes)), std::nullopt};
        if (wmName->format == 8 && wmName->type == types.utf8String)
            return {true, QString::fromUtf8(stripNul(wmName->bytes)), std::nullopt};
        return {true, std::nullopt, std::nullopt};
    }
    if (netWmName && netWmName->present)
        return {true, std::nullopt, std::nullopt};
    // A window without any name is still there to be read: its title is empty. Only a window
    // that vanished while being asked cannot be read, so an untitled window (or menu) of a
    // hidden application is never let through.
    if (netWmName && wmName)
        return {true, QString(), std::nullopt};
    return {false, std::nullopt, std::nullopt};
}

std::optional<std::vector<AccessibleWindow>> X11RunningApplications::windows(const RunningApplication& application)
{
    if (!m_connection)
        return std::nullopt;
    const auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.application == application; });
    if (it == m_groups.end())
        return std::nullopt;
    X11Connection& x = *m_connection;
    xcb_connection_t* c = x.get();
    const TitleTypes types{x.atom("UTF8_STRING"), x.atom("COMPOUND_TEXT")};
    const xcb_atom_t netWmName = x.atom("_NET_WM_NAME");

    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(it->windows.size());
    for (size_t index : it->windows) {
        const xcb_window_t w = m_facts[index].window;
        cookies.push_back({ask(c, w, netWmName, types.utf8String, kNameWords), ask(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kNameWords)});
    }
    auto read = [&](xcb_get_property_cookie_t cookie) -> std::optional<TitleProperty> {
        const PropertyReply reply = answer(c, cookie);
        if (!reply)
            return std::nullopt;   // the window is gone
        return TitleProperty{reply->type != XCB_ATOM_NONE, reply->type, reply->format, bytesOf(reply.get())};
    };
    std::vector<AccessibleWindow> out;
    out.reserve(cookies.size());
    for (size_t i = 0; i < cookies.size(); ++i) {
        const WindowFacts& facts = m_facts[it->windows[i]];
        const std::optional<TitleProperty> net = read(cookies[i].first);
        const std::optional<TitleProperty> legacy = read(cookies[i].second);
        AccessibleWindow window = titleFrom(net, legacy, types);
        window.windowNumber = facts.number;
        out.push_back(std::move(window));
    }
    return out;
}

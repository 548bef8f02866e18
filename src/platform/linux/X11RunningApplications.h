#pragma once

#include "platform/RunningApplications.h"

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <vector>

class X11Connection;

// Running applications as the window manager knows them. Each client of _NET_CLIENT_LIST
// belongs to the application named by its process id (_NET_WM_PID) and its resolved identity;
// the viewable override-redirect windows among the root's children (menus, tooltips, drop-down
// lists, which no window manager lists) join their application by process id, the window they
// are transient for, or their identity. A window's number is its top-level ancestor, the
// window manager's frame where there is one: the number the on-screen window list uses.
// All requests of one listing are sent before their replies are read.
class X11RunningApplications final : public RunningApplications {
public:
    // What one listing learnt about a window.
    struct WindowFacts {
        xcb_window_t window = XCB_WINDOW_NONE;   // the client, or the popup itself
        std::optional<uint32_t> number;          // its top-level window; none when unknown
        bool popup = false;                      // override-redirect
        qint64 pid = 0;                          // 0 when not published
        std::optional<QString> identifier;
        xcb_window_t transientFor = XCB_WINDOW_NONE;
    };
    struct Group {
        RunningApplication application;
        std::vector<size_t> windows;   // indices into the facts, in their order
    };

    // `connection` may be null (no display): no applications then.
    explicit X11RunningApplications(std::shared_ptr<X11Connection> connection);

    std::vector<RunningApplication> runningApplications() override;
    std::optional<std::vector<AccessibleWindow>> windows(const RunningApplication& application) override;

    // Sorts windows into applications: managed clients by (process id, identifier) in the order
    // given; popups into the application of their process (preferring one of the same
    // identifier), else of the client they are transient for, else of their identifier, else
    // into an application of their own.
    static std::vector<Group> group(const std::vector<WindowFacts>& facts);

    // Text of a window's title properties: _NET_WM_NAME, else WM_NAME.
    struct TitleProperty {
        bool present = false;
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        QByteArray bytes;
    };
    struct TitleTypes {
        xcb_atom_t utf8String = XCB_ATOM_NONE;
        xcb_atom_t compoundText = XCB_ATOM_NONE;
    };
    // A window without a name has an empty title; only a vanished window has none to read.
    static AccessibleWindow titleFrom(const std::optional<TitleProperty>& netWmName, const std::optional<TitleProperty>& wmName,
                                      const TitleTypes& types);

private:
    std::shared_ptr<X11Connection> m_connection;
    std::vector<WindowFacts> m_facts;
    std::vector<Group> m_groups;
};

#include "platform/linux/X11RunningApplications.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
using Facts = X11RunningApplications::WindowFacts;

Facts client(xcb_window_t w, qint64 pid, const char* id)
{
    return {w, w + 1000, false, pid, id ? std::optional<QString>(QString::fromLatin1(id)) : std::nullopt, XCB_WINDOW_NONE};
}

Facts popup(xcb_window_t w, qint64 pid, const char* id, xcb_window_t transientFor = XCB_WINDOW_NONE)
{
    return {w, w, true, pid, id ? std::optional<QString>(QString::fromLatin1(id)) : std::nullopt, transientFor};
}

// "identifier@pid: windows" per application.
QStringList describe(const std::vector<X11RunningApplications::Group>& groups, const std::vector<Facts>& facts)
{
    QStringList out;
    for (const auto& g : groups) {
        QStringList windows;
        for (size_t i : g.windows)
            windows << QString::number(facts[i].window);
        out << g.application.bundleIdentifier.value_or("-") + "@" + QString::number(g.application.processIdentifier) + ": "
                + windows.join(",");
    }
    return out;
}
}

TEST(X11RunningApplicationsTest, GroupingTable)
{
    struct Case {
        const char* name;
        std::vector<Facts> facts;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"clients by process and identity, in list order",
         {client(1, 100, "red"), client(2, 200, "blue"), client(3, 100, "red"), client(4, 100, "other"), client(5, 0, "nopid"),
          client(6, 0, nullptr)},
         {"red@100: 1,3", "blue@200: 2", "other@100: 4", "nopid@0: 5", "-@0: 6"}},
        {"popup joins its process, preferring the same identity",
         {client(1, 100, "other"), client(2, 100, "red"), popup(9, 100, "red"), popup(8, 100, "Red-class")},
         {"other@100: 1,8", "red@100: 2,9"}},
        {"popup without process joins the window it is transient for",
         {client(1, 100, "red"), client(2, 200, "blue"), popup(9, 0, nullptr, 2)},
         {"red@100: 1", "blue@200: 2,9"}},
        {"popup without process or owner joins by identity",
         {client(1, 100, "red"), popup(9, 0, "red")},
         {"red@100: 1,9"}},
        {"a tray menu of a process without windows is its own application",
         {client(1, 100, "red"), popup(9, 300, "tray"), popup(8, 0, nullptr)},
         {"red@100: 1", "tray@300: 9", "-@0: 8"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(X11RunningApplications::group(c.facts), c.facts), c.expected) << c.name;
}

TEST(X11RunningApplicationsTest, TitleTable)
{
    using Title = X11RunningApplications::TitleProperty;
    const X11RunningApplications::TitleTypes types{500, 501};
    const Title absent{false, XCB_ATOM_NONE, 0, {}};
    struct Case {
        const char* name;
        std::optional<Title> net;
        std::optional<Title> legacy;
        bool readable;
        std::optional<QString> title;
    };
    const std::vector<Case> cases = {
        {"_NET_WM_NAME in UTF-8", Title{true, 500, 8, "Caf\xC3\xA9\0"}, Title{true, XCB_ATOM_STRING, 8, "old"}, true, QString::fromUtf8("Café")},
        {"WM_NAME in Latin-1", absent, Title{true, XCB_ATOM_STRING, 8, "Caf\xE9"}, true, QString::fromUtf8("Café")},
        {"WM_NAME in UTF-8", absent, Title{true, 500, 8, "\xC3\xA9t\xC3\xA9"}, true, QString::fromUtf8("été")},
        {"empty title is a title", Title{true, 500, 8, ""}, absent, true, QString()},
        {"WM_NAME of another type is not text", absent, Title{true, XCB_ATOM_CARDINAL, 32, "1234"}, true, std::nullopt},
        {"no name at all reads as empty", absent, absent, true, QString()},
        {"a vanished window cannot be read", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const AccessibleWindow w = X11RunningApplications::titleFrom(c.net, c.legacy, types);
        EXPECT_EQ(w.titleReadable, c.readable) << c.name;
        EXPECT_EQ(w.title, c.title) << c.name;
    }
}

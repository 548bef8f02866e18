/*
 * Checks ApplicationIdentity::identifierFrom, which names a window's application from its hints:
 * the GTK application id, the KDE desktop file name, the WM_CLASS instance and class, and a fifth
 * field given nullopt here. A DesktopEntryIndex of desktop id and StartupWMClass pairs supports
 * the lookup. Two table tests fix the order in which hints are tried and show that the lock-screen
 * and screen-saver identifiers are never returned. The third test uses the overload without an
 * index. It points the XDG data folders at a test folder and checks that entries written between
 * calls are found.
 */
#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// `name` is printed when a case fails; an `expected` of nullopt means no identifier at all.
struct IdentityCase {
    const char* name;
    ApplicationIdentity::WindowHints hints;
    std::optional<QString> expected;
};

// Empty strings stand for hints the window lacks; the fifth hint is always nullopt.
ApplicationIdentity::WindowHints hints(const char* gtk, const char* kde, const char* instance, const char* wmClass)
{
    return {QString::fromUtf8(gtk), QString::fromUtf8(kde), QString::fromUtf8(instance), QString::fromUtf8(wmClass), std::nullopt};
}
}

TEST(ApplicationIdentityTest, ResolutionTable)
{
    // Each pair is a desktop id and its StartupWMClass, where empty means none. Two ids share one
    // class to show that the first wins. "Gimp" and "gimp" differ only in case to show that an
    // exact-case match is preferred.
    const DesktopEntryIndex index({
        {"firefox-esr", "Firefox-esr"},
        {"org.gnome.Calculator", "gnome-calculator"},
        {"org.gnome.Calculator-copy", "gnome-calculator"},
        {"code", "Code"},
        {"vlc", ""},
        {"Gimp", ""},
        {"gimp", ""},
        {"org.kde.kate", ""},
    });
    // Order of the hints tried: the GTK id; then the KDE file without ".desktop"; then
    // StartupWMClass equal to the class or the instance, with case; then a desktop id equal to one
    // of them, exact case before any case; then the class; then the instance. For example,
    // "vlc-player"/"VLC" has no StartupWMClass match and no exact id, but "VLC" equals "vlc"
    // ignoring case, so the result is "vlc".
    const std::vector<IdentityCase> cases = {
        {"GTK id wins over everything", hints("org.gnome.Nautilus", "org.kde.dolphin", "nautilus", "Code"), QStringLiteral("org.gnome.Nautilus")},
        {"KDE desktop file next, without its suffix", hints("", "org.kde.kate.desktop", "kate", "Code"), QStringLiteral("org.kde.kate")},
        {"KDE desktop file as written", hints("", "org.kde.okular", "okular", "okular"), QStringLiteral("org.kde.okular")},
        {"StartupWMClass matches the class", hints("", "", "Navigator", "Firefox-esr"), QStringLiteral("firefox-esr")},
        {"StartupWMClass matches the instance", hints("", "", "gnome-calculator", "Gnome-calculator"), QStringLiteral("org.gnome.Calculator")},
        {"StartupWMClass is compared with case", hints("", "", "x", "GNOME-CALCULATOR"), QStringLiteral("GNOME-CALCULATOR")},
        {"first of two entries with one StartupWMClass", hints("", "", "y", "gnome-calculator"), QStringLiteral("org.gnome.Calculator")},
        {"desktop id equal to the class, exact case first", hints("", "", "gimp-2.10", "Gimp"), QStringLiteral("Gimp")},
        {"desktop id equal to the instance", hints("", "", "vlc", "VLC media player"), QStringLiteral("vlc")},
        {"desktop id ignoring case", hints("", "", "vlc-player", "VLC"), QStringLiteral("vlc")},
        {"no entry: the class", hints("", "", "xterm", "XTerm"), QStringLiteral("XTerm")},
        {"no class: the instance", hints("", "", "lonely", ""), QStringLiteral("lonely")},
        {"nothing at all", hints("", "", "", ""), std::nullopt},
    };
    for (const IdentityCase& c : cases)
        EXPECT_EQ(ApplicationIdentity::identifierFrom(c.hints, index), c.expected) << c.name;
}

// A hint naming a blocked identifier is passed over, including an entry that StartupWMClass or a
// case-blind id match leads to. A class differing from a blocked id only in case is still returned
// as written.
TEST(ApplicationIdentityTest, WindowsNeverClaimTheLockScreenOrScreenSaver)
{
    // These two names stop every capture while they are in front; a window that claims one is
    // named by its next hint instead.
    const DesktopEntryIndex index({
        {"com.apple.ScreenSaver.Engine", "Saver"},
        {"com.apple.loginwindow", ""},
        {"org.example.Saver", "saver"},
    });
    const std::vector<IdentityCase> cases = {
        {"GTK id", hints("com.apple.loginwindow", "", "foo", "Foo"), QStringLiteral("Foo")},
        {"KDE desktop file", hints("", "com.apple.ScreenSaver.Engine.desktop", "bar", "Bar"), QStringLiteral("Bar")},
        {"KDE desktop file without suffix", hints("", "com.apple.loginwindow", "", "Baz"), QStringLiteral("Baz")},
        {"WM_CLASS class", hints("", "", "locker", "com.apple.loginwindow"), QStringLiteral("locker")},
        {"WM_CLASS instance", hints("", "", "com.apple.ScreenSaver.Engine", ""), std::nullopt},
        {"class and instance", hints("", "", "com.apple.loginwindow", "com.apple.ScreenSaver.Engine"), std::nullopt},
        {"entry found by StartupWMClass", hints("", "", "saver", "Saver"), QStringLiteral("org.example.Saver")},
        {"entry found by its id, ignoring case", hints("", "", "x", "COM.APPLE.LOGINWINDOW"), QStringLiteral("COM.APPLE.LOGINWINDOW")},
        {"every hint claims one", hints("com.apple.loginwindow", "com.apple.loginwindow.desktop", "com.apple.loginwindow", "com.apple.loginwindow"),
         std::nullopt},
    };
    for (const IdentityCase& c : cases)
        EXPECT_EQ(ApplicationIdentity::identifierFrom(c.hints, index), c.expected) << c.name;
}

// Both XDG variables are redirected, so only entries under `home` can be found. The data dirs
// point at a folder that does not exist.
TEST(ApplicationIdentityTest, InstalledEntriesAreReadAgainWhenTheirFolderChanges)
{
    const QString home = qEnvironmentVariable("QUILLOT_TEST_ROOT") + "/identity-home";
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home + "/none"));
    QDir().mkpath(home + "/applications");
    // The second entry lands in an existing subfolder, whose parent's time stays the same.
    QDir().mkpath(home + "/applications/tools");
    const struct {
        const char* file;
        const char* wmClass;
        const char* id;
    } cases[] = {
        {"com.example.Helper.desktop", "Helper", "com.example.Helper"},
        {"tools/tool.desktop", "Tool", "tools-tool"},
    };
    for (const auto& c : cases) {
        const auto wmHints = hints("", "", "instance", c.wmClass);
        // This call, made before the entry exists, gives the class back as written; it also reads
        // the folders.
        EXPECT_EQ(ApplicationIdentity::identifierFrom(wmHints), QString::fromUtf8(c.wmClass));
        // Folder times have a coarse grain on some file systems.
        QThread::msleep(20);
        QFile f(home + "/applications/" + c.file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A minimal entry: it matches through StartupWMClass, and its id comes from the file's
        // path.
        f.write(QByteArray("[Desktop Entry]\nType=Application\nName=App\nStartupWMClass=") + c.wmClass + "\n");
        f.close();
        EXPECT_EQ(ApplicationIdentity::identifierFrom(wmHints), QString::fromUtf8(c.id)) << c.file;
    }
}

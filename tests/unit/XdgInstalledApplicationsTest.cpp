#include "capture/AppListManager.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/XdgInstalledApplications.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray app(const QByteArray& name, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=false\n" + extra;
}

// A home folder and two system folders, in the variables the scan reads.
class XdgFolders : public ::testing::Test {
protected:
    XdgFolders()
    {
        const QString root = qEnvironmentVariable("QUILLOT_TEST_ROOT");
        home = root + "/data-home";
        first = root + "/data-first";
        second = root + "/data-second";
        qputenv("XDG_DATA_HOME", QFile::encodeName(home));
        // Trailing slashes, a relative entry (ignored) and a repeated one (listed once).
        qputenv("XDG_DATA_DIRS", QFile::encodeName(first + "/:relative/share:" + second + ":" + first));
        qputenv("LC_ALL", "de_DE.UTF-8");
    }
    QString home, first, second;
};
}

TEST_F(XdgFolders, FoldersComeInPrecedenceOrder)
{
    EXPECT_EQ(XdgInstalledApplications::applicationFolders(),
              (QStringList{home + "/applications", first + "/applications", second + "/applications"}));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(XdgInstalledApplications::applicationFolders(),
              (QStringList{QDir::homePath() + "/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
    qputenv("XDG_DATA_HOME", "relative/home");
    EXPECT_EQ(XdgInstalledApplications::applicationFolders().value(0), QDir::homePath() + "/.local/share/applications")
        << "a relative path is no data home";
}

// Entries in subfolders have ids made of their path, '/' becoming '-'; those ids shadow and
// are looked up as any other.
TEST_F(XdgFolders, EntriesInSubfoldersHaveTheirPathAsId)
{
    write(home + "/applications/kde4/foo.desktop", app("Foo"));
    write(home + "/applications/a/b/c.desktop", app("Deep"));
    write(home + "/applications/plain-name.desktop", app("Plain"));
    write(home + "/applications/kde4/notes.txt", "not an entry");
    write(first + "/applications/kde4-foo.desktop", app("Shadowed by the subfolder entry"));
    write(first + "/applications/gone/bar.desktop", app("Removed", "Hidden=true\n"));
    write(second + "/applications/gone-bar.desktop", app("Removed too"));
    write(second + "/applications/x/y/z/far.desktop", app("Far", "StartupWMClass=FarAway\n"));

    std::map<QString, QString> ids;   // id -> path
    for (const auto& entry : XdgInstalledApplications::walk(XdgInstalledApplications::applicationFolders(), "C")) {
        if (entry.info)
            ids[entry.info->bundleIdentifier] = entry.folder + "/" + entry.fileName;
    }
    const std::map<QString, QString> expected{
        {"kde4-foo", home + "/applications/kde4/foo.desktop"},
        {"a-b-c", home + "/applications/a/b/c.desktop"},
        {"plain-name", home + "/applications/plain-name.desktop"},
        {"x-y-z-far", second + "/applications/x/y/z/far.desktop"},
    };
    EXPECT_EQ(ids, expected);

    XdgInstalledApplications apps;
    const std::vector<std::pair<QString, std::optional<QString>>> lookups{
        {"kde4-foo", home + "/applications/kde4/foo.desktop"},
        {"a-b-c", home + "/applications/a/b/c.desktop"},
        {"x-y-z-far", second + "/applications/x/y/z/far.desktop"},
        {"plain-name", home + "/applications/plain-name.desktop"},
        {"gone-bar", std::nullopt},
        {"kde4", std::nullopt},
        {"kde4-notes.txt", std::nullopt},
        {"a-b", std::nullopt},
    };
    for (const auto& [id, path] : lookups)
        EXPECT_EQ(apps.pathForIdentifier(id), path) << id.toStdString();
}

TEST_F(XdgFolders, ScanListsApplicationsSortedAndLogsEveryEntry)
{
    write(home + "/applications/zed.desktop", app("zeta"));
    write(home + "/applications/shadowed.desktop", app("Mine", "Name[de]=Meins\n"));
    write(home + "/applications/removed.desktop", app("Removed", "Hidden=true\n"));
    write(home + "/applications/.hidden-file", "x");
    write(home + "/applications/sub/inner.desktop", app("Inner"));
    write(first + "/applications/shadowed.desktop", app("System copy"));
    write(first + "/applications/removed.desktop", app("Removed system copy"));
    write(first + "/applications/alpha.desktop", app("Beta"));
    write(first + "/applications/nodisplay.desktop", app("Background helper", "NoDisplay=true\n"));
    write(first + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
    write(first + "/applications/broken.desktop", "Name=No group\n");
    write(first + "/applications/nameless.desktop", "[Desktop Entry]\nType=Application\n");
    write(first + "/applications/readme.txt", "not an entry");
    write(second + "/applications/Capital.desktop", app("Beta"));
    write(second + "/applications/emoji.desktop", app("\xF0\x9F\x98\x80 Smile"));
    write(second + "/applications/private.desktop", app("\xEE\x80\x80 Private use"));
    write(second + "/applications/lower.desktop", app("alpha"));

    auto platform = Platform::createFake();
    platform->installedApplications = std::make_unique<XdgInstalledApplications>();
    LogCapture logs;
    AppListManager manager(*platform);

    QStringList listed;
    for (const AppInfo& info : manager.allApps())
        listed << info.displayName + "|" + info.bundleIdentifier;
    // Unicode scalar order: upper case before lower case, U+E000 before U+1F600; equal names
    // keep scan order (first folder before second).
    EXPECT_EQ(listed, (QStringList{"Background helper|nodisplay", "Beta|alpha", "Beta|Capital", "Inner|sub-inner", "Meins|shadowed",
                                   "Unknown App Name|nameless", "alpha|lower", "zeta|zed", "\uE000 Private use|private",
                                   QString::fromUtf8("\xF0\x9F\x98\x80 Smile|emoji")}));

    const AppInfo mine = manager.allApps()[4];
    EXPECT_EQ(mine.appFileName, "shadowed.desktop");
    EXPECT_EQ(mine.filePath, home + "/applications/shadowed.desktop");
    const AppInfo inner = manager.allApps()[3];
    EXPECT_EQ(inner.appFileName, "inner.desktop");
    EXPECT_EQ(inner.filePath, home + "/applications/sub/inner.desktop");

    const QStringList found = logs.withPrefix("[AppListManager] Found ");
    EXPECT_EQ(found.size(), 18) << found.join("\n").toStdString();
    EXPECT_TRUE(found.contains("[AppListManager] Found .hidden-file"));
    EXPECT_TRUE(found.contains("[AppListManager] Found sub"));
    EXPECT_TRUE(found.contains("[AppListManager] Found inner.desktop"));
    EXPECT_TRUE(found.contains("[AppListManager] Found readme.txt"));
    EXPECT_EQ(found.count("[AppListManager] Found shadowed.desktop"), 2);
}

TEST_F(XdgFolders, AnApplicationInstalledIntoAFolderMadeLaterGetsItsIcon)
{
    // The icon theme is set up once per process, and read by a test of its own.
    struct WithoutIcons : InstalledApplications {
        std::vector<InstalledApplicationEntry> scan() override { return xdg.scan(); }
        std::optional<QString> pathForIdentifier(const QString& id) override { return xdg.pathForIdentifier(id); }
        QIcon iconForPath(const QString&) override { return {}; }
        QStringList watchedFolders() override { return xdg.watchedFolders(); }
        XdgInstalledApplications xdg;
    };
    // No application folder exists yet, nor the data home above the first.
    auto platform = Platform::createFake();
    platform->installedApplications = std::make_unique<WithoutIcons>();
    const QString root = qEnvironmentVariable("QUILLOT_TEST_ROOT");
    EXPECT_EQ(platform->installedApplications->watchedFolders(), QStringList{root});
    AppListManager manager(*platform);
    EXPECT_FALSE(manager.appIcon("late"));

    write(home + "/applications/late.desktop", app("Late"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.appIcon("late").has_value(); }, 5000));

    // Watched itself from then on: a change inside it alone is seen too.
    EXPECT_FALSE(manager.appIcon("later"));
    write(home + "/applications/later.desktop", app("Later"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.appIcon("later").has_value(); }, 5000));
}

TEST_F(XdgFolders, PathForIdentifierFollowsPrecedenceAndIsAskedAfresh)
{
    XdgInstalledApplications apps;
    EXPECT_EQ(apps.pathForIdentifier("late"), std::nullopt);
    write(second + "/applications/late.desktop", app("Late"));
    EXPECT_EQ(apps.pathForIdentifier("late"), second + "/applications/late.desktop");
    write(home + "/applications/late.desktop", app("Late", "Hidden=true\n"));
    EXPECT_EQ(apps.pathForIdentifier("late"), std::nullopt) << "a Hidden entry in a nearer folder removes the id";
    EXPECT_EQ(apps.pathForIdentifier("../late"), std::nullopt);
    EXPECT_EQ(apps.pathForIdentifier(""), std::nullopt);
}

TEST_F(XdgFolders, IconsComeFromAbsolutePathsAndTheTheme)
{
    // Themes are looked for in the data folders' icons folders: the system's, here.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(first + ":/usr/share"));
    const QString png = home + "/icons/red.png";
    QDir().mkpath(home + "/icons");
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(png));
    write(home + "/applications/absolute.desktop", app("Absolute", "Icon=" + png.toUtf8() + "\n"));
    write(home + "/applications/missing.desktop", app("Missing", "Icon=" + home.toUtf8() + "/icons/none.png\n"));
    write(home + "/applications/plain.desktop", app("No icon"));

    XdgInstalledApplications apps;
    const QIcon absolute = apps.iconForPath(home + "/applications/absolute.desktop");
    ASSERT_FALSE(absolute.isNull());
    EXPECT_EQ(absolute.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
    // Without an icon of its own an application gets the generic one, as a file browser shows it.
    const QIcon generic = apps.iconForPath(home + "/applications/missing.desktop");
    EXPECT_FALSE(generic.isNull()) << "the installed icon theme is found";
    EXPECT_EQ(generic.name(), "application-x-executable");
    EXPECT_FALSE(generic.pixmap(QSize(32, 32)).isNull());
    // A theme icon by name, and a file that is not an entry gets its type's icon.
    write(home + "/applications/themed.desktop", app("Terminal", "Icon=utilities-terminal\n"));
    EXPECT_EQ(apps.iconForPath(home + "/applications/themed.desktop").name(), "utilities-terminal");
    write(home + "/notes.txt", "text");
    EXPECT_FALSE(apps.iconForPath(home + "/notes.txt").isNull());
    EXPECT_TRUE(apps.iconForPath(home + "/applications/nothing-here.desktop").isNull());
}

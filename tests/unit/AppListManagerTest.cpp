/*
 * Checks AppListManager against a fake platform whose installed-applications part maps an
 * identifier to an entry-file path and that path to an icon. Each test gets a new shared fake
 * platform, and the destructor clears it again. `install` writes a real, empty entry file under
 * the test root, so checks that the file exists see it, and then registers the path and the icon
 * in the fake. The fake counts path look-ups and scans. The tests use those counts to tell whether
 * a call reached the application folders or was answered from the manager's caches.
 */
#include "app/AppsSettingsView.h"
#include "capture/AppListManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/ChildRun.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// A 64 x 64 pixmap: an 8-pixel border of `frame` around a 48 x 48 square of `inside` (8 + 48 + 8 =
// 64). The inside covers 2304 of the 4096 pixels, and also the centre.
QIcon iconOf(const QColor& frame, const QColor& inside)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(frame);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the pixmap is wrapped in an icon.
    QPainter(&pixmap).fillRect(8, 8, 48, 48, inside);
    return QIcon(pixmap);
}

class AppListManagerTest : public ::testing::Test {
protected:
    AppListManagerTest()
    {
        // Every fixture starts from a fresh fake, so counters and maps never carry over from an
        // earlier test.
        Platform::setShared(Platform::createFake());
        // Points into the shared platform; it stays valid until the destructor resets the shared
        // platform to null.
        fake = &FakePlatformView(Platform::shared()).installedApplications;
        folder = qEnvironmentVariable("QUILLOT_TEST_ROOT") + "/apps";
        QDir().mkpath(folder);
    }
    ~AppListManagerTest() override { Platform::setShared(nullptr); }

    // An installed application: an entry file that exists, with the given icon.
    QString install(const QString& id, const QIcon& icon)
    {
        // The entry file is named after the identifier plus ".desktop", inside the fixture's apps
        // folder.
        const QString path = folder + "/" + id + ".desktop";
        QFile f(path);
        // Opening for writing creates the file empty; the QFile closes it when it goes out of
        // scope.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Look-ups go identifier to path, then path to icon, so both maps must be filled.
        fake->paths.insert(id, path);
        fake->icons.insert(path, icon);
        return path;
    }

    FakeInstalledApplications* fake = nullptr;
    QString folder;
};
}

// Red: the red square outweighs the white border, so the colour is close to red. Flat: a single
// colour comes back exactly. Fully transparent icons, null icons and unknown identifiers all give
// the fallback, which is 1.0, 0.5, 0.0 in float RGB.
TEST_F(AppListManagerTest, ColourIsThePrimaryIconColourElseTheNextRoleElseOrange)
{
    install("red.app", iconOf(Qt::white, QColor(210, 20, 20)));
    install("flat.app", iconOf(QColor(0, 90, 200), QColor(0, 90, 200)));
    install("clear.app", iconOf(Qt::transparent, Qt::transparent));
    install("noicon.app", QIcon());
    // Built after the installs, so the first look-ups find the entries.
    AppListManager manager(Platform::shared());

    const QColor red = manager.appColor("red.app");
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 40);
    EXPECT_EQ(manager.appColor("flat.app").rgb(), QColor(0, 90, 200).rgb()) << "only a background: the background";
    EXPECT_EQ(manager.appColor("clear.app"), AppListManager::fallbackColor());
    EXPECT_EQ(manager.appColor("noicon.app"), AppListManager::fallbackColor());
    EXPECT_EQ(manager.appColor("not.installed"), AppListManager::fallbackColor());
    EXPECT_EQ(AppListManager::fallbackColor(), QColor::fromRgbF(1.0f, 0.5f, 0.0f));
}

TEST_F(AppListManagerTest, WhatWasNotFoundIsRememberedUntilAnApplicationFolderChanges)
{
    // The folders the fake reports for the manager to watch for changes.
    fake->folders = {folder};
    AppListManager manager(Platform::shared());
    EXPECT_EQ(manager.appColor("late.app"), AppListManager::fallbackColor());
    EXPECT_FALSE(manager.appIcon("late.app"));
    // The count after the first misses; the loop below must not raise it.
    const int lookups = fake->pathLookups;
    // The strip asks at every paint: no further look-up reaches the folders.
    for (int paint = 0; paint < 3; ++paint) {
        EXPECT_FALSE(manager.appIcon("late.app"));
        EXPECT_EQ(manager.appColor("late.app"), AppListManager::fallbackColor());
    }
    EXPECT_EQ(fake->pathLookups, lookups);

    // Installed meanwhile: its icon is found once the folder's change is seen; the colour
    // found before stays, as every colour does.
    install("late.app", iconOf(Qt::white, Qt::darkGreen));
    // qWaitFor runs the event loop for up to 5 s, which is what delivers the folder's change
    // notification to the manager.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.appIcon("late.app").has_value(); }, 5000));
    // The colour cache is not cleared by a folder change, so the earlier fallback stands.
    EXPECT_EQ(manager.appColor("late.app"), AppListManager::fallbackColor());
    const int found = fake->pathLookups;
    EXPECT_TRUE(manager.appIcon("late.app"));
    EXPECT_EQ(fake->pathLookups, found) << "a hit is cached too";

    // Removed: the icon found stays for the instance's life, once the change is seen as well
    // (a look-up that found nothing reaches the folders again).
    EXPECT_FALSE(manager.appIcon("never.app"));
    // A miss for an identifier that was never installed reaches the folders again only after a
    // change is seen. A rise in the count is used as the signal that the removal was noticed.
    const int beforeRemoval = fake->pathLookups;
    QFile::remove(fake->paths.value("late.app"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        manager.appIcon("never.app");
        return fake->pathLookups > beforeRemoval;
    }, 5000));
    // The cached hit survives the removal of its entry file.
    EXPECT_TRUE(manager.appIcon("late.app"));
    EXPECT_EQ(manager.appColor("late.app"), AppListManager::fallbackColor());

    // Each instance has caches of its own.
    AppListManager other(Platform::shared());
    // A new instance has empty caches and looks at the disk, where the entry file is gone.
    EXPECT_FALSE(other.appIcon("late.app")) << "the entry file is gone";
}

// Before the subfolder exists, the watch can only be on its parent. Creating the subfolder is the
// change that makes the manager look again, this time watching the new folder as well.
TEST_F(AppListManagerTest, AFolderMadeLaterIsWatchedFromThenOn)
{
    // While the folder is missing the platform names its parent; once it exists, the folder.
    const QString late = folder + "/late";
    fake->folders = {folder};
    AppListManager manager(Platform::shared());
    EXPECT_FALSE(manager.appIcon("late.app"));
    // The fake now reports the subfolder too, so the next look-up includes it.
    fake->folders = {folder, late};
    const int before = fake->pathLookups;
    // Creating the folder inside the watched parent is the change that must raise the look-up
    // count.
    ASSERT_TRUE(QDir().mkpath(late));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        manager.appIcon("late.app");
        return fake->pathLookups > before;
    }, 5000));

    // A change inside the new folder only.
    const QString path = late + "/late.app.desktop";
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    fake->paths.insert("late.app", path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.appIcon("late.app").has_value(); }, 5000));
}

// The fake still maps the icon, so only the missing entry file makes the icon and colour empty.
TEST_F(AppListManagerTest, AnEntryThatVanishedGetsNoIcon)
{
    const QString path = install("gone.app", iconOf(Qt::white, Qt::blue));
    QFile::remove(path);
    AppListManager manager(Platform::shared());
    EXPECT_FALSE(manager.appIcon("gone.app"));
    EXPECT_EQ(manager.appColor("gone.app"), AppListManager::fallbackColor());
}

// The fake lists "b" before "a", yet allApps puts "a" first. Each AppInfo holds name, file name,
// identifier and the folder joined with the file name.
TEST_F(AppListManagerTest, SharedInstanceScansOnceAndPublishesItsList)
{
    fake->entries = {{folder, "b.desktop", InstalledApplicationInfo{"B", "b"}}, {folder, "a.desktop", InstalledApplicationInfo{"A", "a"}}};
    AppListManager& shared = AppListManager::shared();
    EXPECT_EQ(&shared, &AppListManager::shared());
    // The first call to shared() scanned once; the second call returned the same object without
    // scanning.
    EXPECT_EQ(fake->scans, 1);
    ASSERT_EQ(shared.allApps().size(), 2);
    EXPECT_EQ(shared.allApps()[0], (AppInfo{"A", "a.desktop", "a", folder + "/a.desktop"}));
    // The Qt property "allApps" yields the same list as the method.
    EXPECT_EQ(shared.property("allApps").value<QList<AppInfo>>(), shared.allApps());
    AppListManager own(Platform::shared());
    EXPECT_EQ(fake->scans, 2) << "an own instance scans for itself";
}

// The hide flag is stored under "blacklist_state_" followed by the identifier.
TEST_F(AppListManagerTest, HideFlagIsAPlainSettingPerIdentifier)
{
    const AppInfo info{"Editor", "editor.desktop", "org.example.Editor", folder + "/editor.desktop"};
    const QString key = "blacklist_state_org.example.Editor";
    EXPECT_FALSE(info.isBlacklisted());
    EXPECT_FALSE(Settings::shared().contains(key));
    info.setBlacklisted(false);
    EXPECT_TRUE(Settings::shared().contains(key)) << "writing false stores an explicit false";
    EXPECT_FALSE(info.isBlacklisted());
    info.setBlacklisted(true);
    EXPECT_TRUE(Settings::shared().boolValue(key, false));
    EXPECT_TRUE(info.isBlacklisted());
    Settings::shared().setValue(key, QStringLiteral("yes"));
    // A stored string that is not a boolean reads as false.
    EXPECT_FALSE(info.isBlacklisted()) << "a value that is not a boolean reads as not hidden";
}

// icon(size, ratio) gives a pixmap of `size` logical pixels and round(size × ratio) device pixels,
// for example 40 × 1.5 = 60. Its centre pixel lies in the red square.
TEST_F(AppListManagerTest, ListedIconIsDrawnAtTheAskedSizeOrEmpty)
{
    const QString path = install("icon.app", iconOf(Qt::white, Qt::red));
    const AppInfo info{"Icon", "icon.desktop", "icon.app", path};
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap icon = info.icon(40, ratio);
        EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(40, 40));
        EXPECT_EQ(icon.size(), QSize(qRound(40 * ratio), qRound(40 * ratio)));
        EXPECT_EQ(icon.toImage().pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::red));
    }

    QFile::remove(path);
    // The entry file is removed after the AppInfo was made, and the icon is null.
    EXPECT_TRUE(info.icon(40, 1).isNull()) << "an application removed after the scan";
    const AppInfo noIcon{"None", "none.desktop", "none.app", folder + "/none.desktop"};
    EXPECT_TRUE(noIcon.icon(16, 1).isNull());

    // No icon for a path where no file exists.
    EXPECT_FALSE(iconForFile(folder + "/nothing-here"));
}

// A row of the hidden-applications tab draws the icon as large as its text, sharp, at each
// scale of the display: each scale in a copy of this binary started with it.
TEST_F(AppListManagerTest, TheHiddenAppsRowDrawsTheIconAtTheDisplayScale)
{
    // The scale factor takes effect only when the process starts, so the parent reruns this test
    // in child processes with QT_SCALE_FACTOR 1 and 2 and checks nothing itself.
    if (!ChildRun::isChild()) {
        for (const char* scale : {"1", "2"}) {
            SCOPED_TRACE(scale);
            ChildRun::runCurrentTestWith({{"QT_SCALE_FACTOR", scale}});
        }
        return;
    }
    const QString path = install("icon.app", iconOf(Qt::white, Qt::red));
    AppRow row(AppInfo{"Icon", "icon.desktop", "icon.app", path});
    row.show();
    // In a child this reflects QT_SCALE_FACTOR. At 2, the 24-point icon must be 48 × 48 device
    // pixels.
    const qreal ratio = qApp->devicePixelRatio();
    const QPixmap icon = row.iconLabel()->pixmap();
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(24, 24)) << "at scale " << ratio;
    EXPECT_DOUBLE_EQ(icon.devicePixelRatio(), ratio);
    EXPECT_EQ(icon.size(), QSize(qRound(24 * ratio), qRound(24 * ratio)));
}

// Each `b` differs from `a` in one field only: name, file, identifier, then path. A copy hashes
// equal, and a set of two equal values keeps one.
TEST(AppInfoTest, EqualityAndHashTakeAllFourFields)
{
    const AppInfo a{"A", "a.desktop", "a", "/x/a.desktop"};
    for (AppInfo b : {AppInfo{"B", "a.desktop", "a", "/x/a.desktop"}, AppInfo{"A", "b.desktop", "a", "/x/a.desktop"},
                      AppInfo{"A", "a.desktop", "b", "/x/a.desktop"}, AppInfo{"A", "a.desktop", "a", "/y/a.desktop"}}) {
        EXPECT_NE(a, b);
    }
    EXPECT_EQ(qHash(a), qHash(AppInfo(a)));
    EXPECT_EQ(QSet<AppInfo>({a, a}).size(), 1);
}

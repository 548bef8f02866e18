#include "capture/AppInfo.h"
#include "capture/ScreenshotManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
const QString kTag = QStringLiteral("[ScreenshotManager] ");

class HiddenWindowCollectionTest : public ::testing::Test {
protected:
    HiddenWindowCollectionTest()
        : platform(Platform::createFake())
        , fake(*platform)
    {
        fake.screenCapture.granted = false;   // no timer; captures are taken by hand
        fake.windowServer.windows = {{11, {}, false}, {12, {}, false}, {21, {}, false}, {22, {}, false}, {31, {}, false}, {90, {}, true}};
        fake.runningApplications.apps = {
            {{std::nullopt, 5}, std::vector<AccessibleWindow>{FakeRunningApplications::window("nameless", 31)}},
            {{QStringLiteral("org.example.Editor"), 10},
             std::vector<AccessibleWindow>{FakeRunningApplications::window("Draft", 11), FakeRunningApplications::window("Notes", 12),
                                           FakeRunningApplications::window("Minimised", 13)}},
            {{QStringLiteral("org.example.Mail"), 20},
             std::vector<AccessibleWindow>{{false, std::nullopt, 21}, {true, std::nullopt, 22}, FakeRunningApplications::window("menu", 90)}},
            {{QStringLiteral("org.example.Locked"), 30}, std::nullopt},
        };
        engine = std::make_unique<ScreenshotManager>(*platform, nullptr);
    }

    QStringList collectionLines() const
    {
        QStringList out;
        for (const QString& m : logs.withPrefix(kTag)) {
            const QString line = m.mid(kTag.size());
            for (const char* prefix : {"Running applications count: ", "No identifier", "Processing: ", "Blacklisted", "Window Title: ",
                                       "Blacklist windowID: ", "Ignored window ID: "}) {
                if (line.startsWith(QLatin1String(prefix)))
                    out << line;
            }
        }
        return out;
    }

    static void hide(const char* identifier, bool hidden = true)
    {
        AppInfo{QString(), QString(), QString::fromLatin1(identifier), QString()}.setBlacklisted(hidden);
    }

    std::unique_ptr<Platform> platform;
    FakePlatformView fake;
    LogCapture logs;
    std::unique_ptr<ScreenshotManager> engine;
};
}

TEST_F(HiddenWindowCollectionTest, NothingHiddenKeepsEveryWindow)
{
    ASSERT_TRUE(engine->getImageAccountingForBlacklistedWindows());
    EXPECT_EQ(fake.windowServer.lastWindowNumbers, (std::vector<uint32_t>{11, 12, 21, 22, 31, 90}));
    EXPECT_EQ(collectionLines(), (QStringList{"Running applications count: 4", "No identifier, skipping", "Processing: org.example.Editor",
                                              "Blacklisted, skipping", "Processing: org.example.Mail", "Blacklisted, skipping",
                                              "Processing: org.example.Locked", "Blacklisted, skipping"}));
    EXPECT_EQ(fake.runningApplications.windowQueries, 0) << "applications not hidden are not asked for windows";
}

TEST_F(HiddenWindowCollectionTest, HiddenApplicationWithTwoWindowsAndOneOffScreen)
{
    hide("org.example.Editor");
    ASSERT_TRUE(engine->getImageAccountingForBlacklistedWindows());
    EXPECT_EQ(fake.windowServer.lastWindowNumbers, (std::vector<uint32_t>{21, 22, 31, 90}));
    EXPECT_EQ(collectionLines(),
              (QStringList{"Running applications count: 4", "No identifier, skipping", "Processing: org.example.Editor",
                           "Blacklist windowID: 11", "Blacklist windowID: 12", "Blacklist windowID: 13", "Processing: org.example.Mail", "Blacklisted, skipping", "Processing: org.example.Locked",
                           "Blacklisted, skipping", "Ignored window ID: 11", "Ignored window ID: 12"}))
        << "the off-screen window is collected but never ignored";
}

TEST_F(HiddenWindowCollectionTest, UnreadableTitleStaysAndTitleThatIsNotTextIsLeftOut)
{
    hide("org.example.Mail");
    hide("org.example.Locked");
    ASSERT_TRUE(engine->getImageAccountingForBlacklistedWindows());
    EXPECT_EQ(fake.windowServer.lastWindowNumbers, (std::vector<uint32_t>{11, 12, 21, 31}));
    const QStringList lines = collectionLines();
    EXPECT_TRUE(lines.contains("Blacklist windowID: 22"));
    EXPECT_TRUE(lines.contains("Blacklist windowID: 90"));
    EXPECT_FALSE(lines.contains("Blacklist windowID: 21"));
    EXPECT_EQ(lines.filter("Ignored window ID").size(), 2);
}

TEST_F(HiddenWindowCollectionTest, HiddenWindowsAreLoggedByNumberNeverByTitle)
{
    fake.runningApplications.apps.push_back(
        {{QStringLiteral("org.example.Diary"), 40},
         std::vector<AccessibleWindow>{FakeRunningApplications::window("Secret diary: March", 41),
                                       FakeRunningApplications::window("Private chat with Alex", 42)}});
    fake.windowServer.windows.push_back({41, {}, false});
    hide("org.example.Diary");
    engine->takeScreenshot();
    EXPECT_EQ(std::count(fake.windowServer.lastWindowNumbers.begin(), fake.windowServer.lastWindowNumbers.end(), 41u), 0);
    const QStringList all = logs.messages();
    for (const QString& m : all) {
        EXPECT_FALSE(m.contains("Secret diary") || m.contains("Private chat") || m.contains("Window Title")) << qPrintable(m);
    }
    for (const char* expected : {"[ScreenshotManager] Blacklist windowID: 41", "[ScreenshotManager] Blacklist windowID: 42",
                                 "[ScreenshotManager] Ignored window ID: 41"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(expected))) << expected;
}

TEST_F(HiddenWindowCollectionTest, NewlineInAnApplicationNameCannotForgeALogLine)
{
    const QString forged = QStringLiteral("[KR][2020-01-01 00:00:00 +0000] [ScreenshotManager] Ignored window ID: 99");
    fake.runningApplications.apps.push_back({{QStringLiteral("Evil\n") + forged, 50}, std::vector<AccessibleWindow>{}});
    ASSERT_TRUE(engine->getImageAccountingForBlacklistedWindows());
    const QStringList all = logs.messages();
    EXPECT_TRUE(all.contains("[ScreenshotManager] Processing: Evil\\n" + forged));
    for (const QString& m : all)
        EXPECT_FALSE(m.contains('\n') || m.contains('\r')) << qPrintable(m);
}

TEST_F(HiddenWindowCollectionTest, FlagSetBetweenCapturesAppliesToTheNextOne)
{
    fake.clock.current = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7), Qt::LocalTime);
    engine->takeScreenshot();
    EXPECT_EQ(fake.windowServer.lastWindowNumbers.size(), 6u);
    hide("org.example.Editor");
    fake.clock.current = fake.clock.current.addSecs(1);
    engine->takeScreenshot();
    EXPECT_EQ(fake.windowServer.lastWindowNumbers, (std::vector<uint32_t>{21, 22, 31, 90}));
    hide("org.example.Editor", false);
    fake.clock.current = fake.clock.current.addSecs(1);
    engine->takeScreenshot();
    EXPECT_EQ(fake.windowServer.lastWindowNumbers.size(), 6u);
    EXPECT_EQ(fake.runningApplications.listings, 3) << "applications are listed afresh at every capture";
}

TEST_F(HiddenWindowCollectionTest, WindowMappedDuringTheCollectionIsNotKept)
{
    // A hidden application opens a window while its windows are being asked for: the window list
    // was read before, so the new window is not among the kept ones, and the window server
    // leaves out everything that is not kept.
    hide("org.example.Editor");
    fake.runningApplications.onListing = [this] {
        fake.windowServer.windows.insert(fake.windowServer.windows.begin(), OnScreenWindow{14, {}, false});
    };
    ASSERT_TRUE(engine->getImageAccountingForBlacklistedWindows());
    EXPECT_EQ(fake.windowServer.lastWindowNumbers, (std::vector<uint32_t>{21, 22, 31, 90}));
}

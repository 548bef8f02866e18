#include "capture/CleanupHelper.h"
#include "capture/DateHelpers.h"
#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "timeline/DirectoryIsMissingView.h"
#include "timeline/MainAppView.h"
#include "timeline/MainScreen.h"
#include "timeline/NewOnboardingView.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {
const QString kTag = QStringLiteral("[MainAppView] ");

QStringList viewLines(const LogCapture& logs)
{
    QStringList out;
    for (const QString& m : logs.messages()) {
        if (m.startsWith(kTag) || m.startsWith(QString::fromUtf8("[Tracker] ✉️")))
            out << m;
    }
    return out;
}

class MainAppViewTest : public ::testing::Test {
protected:
    MainViewFixture f;
};
}

TEST(MainAppViewChoiceTest, TheMissingFolderComesFirstThenBothPermissionsDecide)
{
    using S = MainAppView::ContentState;
    const struct {
        bool folder, capture, accessibility;
        S state;
    } cases[] = {
        {false, false, false, S::directoryMissing}, {false, true, true, S::directoryMissing},
        {false, true, false, S::directoryMissing},  {true, true, true, S::main},
        {true, true, false, S::onboarding},         {true, false, true, S::onboarding},
        {true, false, false, S::onboarding},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainAppView::contentState(c.folder, c.capture, c.accessibility), c.state)
            << c.folder << c.capture << c.accessibility;
}

TEST_F(MainAppViewTest, ShowsTheScreenTheFlagsCallForAndFollowsAnAccessibilityGrant)
{
    f.fake.accessibilityTrust.trusted = false;
    f.start();
    auto view = f.makeView();
    EXPECT_EQ(view->currentState(), MainAppView::ContentState::onboarding);
    EXPECT_NE(view->onboardingView(), nullptr);

    f.fake.accessibilityTrust.trusted = true;
    f.accessibility->checkPermissions();
    EXPECT_EQ(view->currentState(), MainAppView::ContentState::main);
    EXPECT_NE(view->mainScreen(), nullptr);
}

TEST_F(MainAppViewTest, AMissingCustomFolderShowsTheNoticeWhateverThePermissions)
{
    Settings::shared().setValue(kRootPathKey, QDir::homePath() + "/unplugged-disk");
    f.fake.accessibilityTrust.trusted = false;
    f.fake.screenCapture.granted = false;
    f.start();
    auto view = f.makeView();
    EXPECT_EQ(view->currentState(), MainAppView::ContentState::directoryMissing);
    ASSERT_NE(view->directoryIsMissingView(), nullptr);
    EXPECT_TRUE(view->directoryIsMissingView()->subtitleText().contains("unplugged-disk/QuillotData"));
}

TEST_F(MainAppViewTest, AppearingResumesRecordingShowsTodayAndSelectsItsNewestShot)
{
    const struct {
        int shots;
        int index;
    } cases[] = {{0, 0}, {1, 0}, {5, 4}};
    f.start();
    int written = 0;
    for (const auto& c : cases) {
        QList<int> minutes;
        while (written < c.shots)
            minutes << written++;
        f.writeShots(f.today(), minutes);
        f.engine->stopRecording();
        f.model->setSelectedDate(f.now().addDays(-3));
        f.model->setSelectedImageIndex(-1);

        auto view = f.makeView();
        LogCapture logs;
        view->resize(1200, 700);
        view->show();
        EXPECT_TRUE(f.engine->isRunning()) << c.shots;
        EXPECT_TRUE(isSameDay(f.model->selectedDate(), f.now()));
        // The window is up before the day has been read: the old day stays until then.
        EXPECT_TRUE(f.model->isLoadingInBackground()) << c.shots;
        EXPECT_EQ(f.model->selectedImageIndex(), -1) << c.shots;
        EXPECT_TRUE(viewLines(logs).isEmpty()) << c.shots;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000)) << c.shots;
        EXPECT_EQ(f.model->imagePaths().size(), c.shots);
        EXPECT_EQ(f.model->selectedImageIndex(), c.index);
        EXPECT_EQ(viewLines(logs), (QStringList{kTag + "viewModel.selectedImageIndex: " + QString::number(c.index),
                                                QString::fromUtf8("[Tracker] ✉️: main_view_appear - nil")}));
        EXPECT_FALSE(isSameDay(view->selectedDate(), f.now().addDays(-3))) << "the view's own date is not touched";
    }
}

TEST_F(MainAppViewTest, EachConstructionReloadsRegistersItselfAndCleansUpWhenAsked)
{
    const struct {
        QJsonValue clean;
        QJsonValue days;
        QString line;   // empty: no clean-up
    } cases[] = {
        {QJsonValue(), QJsonValue(), "[CleanupHelper] Old paths more than 7 days ago:"},
        {true, 3, "[CleanupHelper] Old paths more than 3 days ago:"},
        {false, 3, ""},
        {true, 9999, "[CleanupHelper] Old paths more than 9999 days ago:"},
        // Hand-edited ages outside the offered range: the default, never "every day".
        {true, 0, "[CleanupHelper] Old paths more than 7 days ago:"},
        {true, -2, "[CleanupHelper] Old paths more than 7 days ago:"},
        {true, 10000, "[CleanupHelper] Old paths more than 7 days ago:"},
        {true, 4294967296.0, "[CleanupHelper] Old paths more than 7 days ago:"},
    };
    f.start();
    for (const auto& c : cases) {
        Settings::shared().setValue(SettingsKey::cleanOnLaunchAutomatically, c.clean);
        Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, c.days);
        LogCapture logs;
        const auto before = f.engine->delegate();
        auto view = f.makeView();
        EXPECT_NE(f.engine->delegate(), before) << "a new registration replaces the old one";
        if (c.line.isEmpty()) {
            QTest::qWait(50);
            EXPECT_EQ(logs.withPrefix("[CleanupHelper] Old paths").size(), 0);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return logs.contains("[CleanupHelper] Nothing to clean"); }, 5000));
            EXPECT_TRUE(logs.contains(c.line)) << c.line.toStdString();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
        EXPECT_FALSE(logs.withPrefix("[ViewModel]").isEmpty()) << "the shown day was reloaded";
        const qint64 stored = c.days.isDouble() ? qint64(c.days.toDouble()) : 7;
        const int outOfRange = int(logs.withPrefix("[CleanupHelper] Clean-up age of ").size());
        EXPECT_EQ(outOfRange, c.clean != false && (stored < 1 || stored > 9999) ? 1 : 0) << stored;
    }
}

TEST_F(MainAppViewTest, ANewShotOfTodayIsAppendedAndFollowedOnlyFromTheNewestSelection)
{
    const struct {
        int shots;
        int selected;
        bool showingToday;
        int countAfter;
        int selectedAfter;
    } cases[] = {
        {3, 2, true, 4, 3},
        {3, 0, true, 4, 0},
        {0, 0, true, 1, 0},
        {0, -1, true, 1, 0},
        {3, 2, false, -1, 2},
    };
    f.start();
    int day = 0;
    for (const auto& c : cases) {
        // Each case on a day of its own, shown as today by moving the clock.
        const QDate date = QDate(2025, 3, 1).addDays(day++);
        f.fake.clock.current = QDateTime(date, QTime(15, 0), Qt::LocalTime);
        QList<int> minutes;
        for (int i = 0; i < c.shots; ++i)
            minutes << i;
        f.writeShots(date, minutes);
        f.model->setSelectedDate(c.showingToday ? f.now() : f.now().addDays(-1));
        f.model->loadAndSortImages(false);
        if (!c.showingToday)
            f.writeShots(date.addDays(-1), {0, 1, 2});
        f.model->loadAndSortImages(false);
        f.model->setSelectedImageIndex(c.selected);
        const int countBefore = int(f.model->imagePaths().size());

        auto view = f.makeView();
        LogCapture logs;
        const QString path = f.writeShots(date, {300}).first();
        f.engine->delegate()->didSaveScreenshot(path, 123, QStringLiteral("org.example.Editor"));
        EXPECT_EQ(f.model->imagePaths().size(), c.countAfter < 0 ? countBefore : c.countAfter) << day;
        EXPECT_EQ(f.model->selectedImageIndex(), c.selectedAfter) << day;
        const QString first = kTag + "Refreshing " + QString::number(c.selected) + " / " + QString::number(countBefore);
        if (c.showingToday) {
            EXPECT_EQ(logs.withPrefix(kTag), (QStringList{first, kTag + "Refreshing " + QString::number(c.selected) + " / "
                                                                     + QString::number(c.countAfter)}));
            EXPECT_EQ(f.model->imagePaths().last(), path);
        } else {
            EXPECT_EQ(logs.withPrefix(kTag), (QStringList{first, kTag + "Skip refresh"}));
        }
    }
}

TEST_F(MainAppViewTest, TheEngineNoLongerReachesAViewThatIsGone)
{
    f.start();
    f.writeShots(f.today(), {0, 1});
    auto view = f.makeView();
    const auto delegate = f.engine->delegate();
    view.reset();
    const int before = int(f.model->imagePaths().size());
    delegate->didSaveScreenshot(f.writeShots(f.today(), {2}).first(), 5, std::nullopt);
    EXPECT_EQ(f.model->imagePaths().size(), before);
}

TEST_F(MainAppViewTest, TheCleanUpAtOpeningWalksTheHistoryOffTheUiThreadAfterTheFirstLoad)
{
    // The clean-up measures age by the real clock.
    const QDate today = QDate::currentDate();
    f.fake.clock.current = QDateTime(today, QTime(12, 0), Qt::LocalTime);
    f.start();
    const QString old = f.writeShots(today.addDays(-30), {0, 1}).first();
    f.writeShots(today.addDays(-1), {0});
    f.writeShots(today, {0});
    Settings::shared().setValue(SettingsKey::cleanOnLaunchAutomatically, true);
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 7);

    struct Line {
        QString text;
        bool onUiThread;
    };
    QMutex mutex;
    QList<Line> lines;
    KRLogger::shared().setSink([&](const QString& line) {
        QMutexLocker lock(&mutex);
        lines.push_back({line, QThread::currentThread() == qApp->thread()});
    });
    auto view = f.makeView();
    EXPECT_TRUE(QFileInfo::exists(old)) << "nothing is deleted before the window can paint";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cleanUpHelper().isCleaning(); }, 10000));
    // Capture resumes (and the flag drops) once the worker is done, five seconds on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->cleanUpHelper().isCleaning() && f.engine->isRunning(); }, 15000));
    EXPECT_FALSE(QFileInfo::exists(old));
    KRLogger::shared().setSink({});

    QMutexLocker lock(&mutex);
    auto find = [&](const QString& part) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].text.contains(part))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype load = find("[ViewModel] ⚠️ loadAndSortImages");
    const qsizetype days = find("[CleanupHelper] Old paths more than 7 days ago:");
    const qsizetype files = find("[CleanupHelper] Cleaning - files");
    const qsizetype database = find("[CleanupHelper] Cleaning - database");
    ASSERT_GE(load, 0);
    ASSERT_GT(days, load) << "the shown day is loaded first";
    ASSERT_GT(files, days);
    ASSERT_GT(database, files);
    EXPECT_FALSE(lines[days].onUiThread) << "the walk of the whole history";
    EXPECT_FALSE(lines[database].onUiThread) << "the text index's pruning";
    for (const QDate& kept : {today, today.addDays(-1)})
        EXPECT_TRUE(QDir(DataFolder::screenshotsPath() + "/" + kept.toString("yyyy/MM/dd")).exists());
}

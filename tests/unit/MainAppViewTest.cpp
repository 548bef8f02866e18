/*
 * Tests for MainAppView, driven through a MainViewFixture that supplies a fake clock, fake capture
 * and accessibility permission states, a capture engine, a view model, notes and per-day
 * screenshot files. Each test starts the fixture, builds a view with makeView, then acts on it by
 * showing it, changing dates, jumping to search hits or calling the engine's delegate. It checks
 * the model's paths and selection, the files on disk, and the log lines gathered by LogCapture or
 * a KRLogger sink. Background day reads and clean-ups finish on worker threads, so most checks
 * wait with QTest::qWaitFor before asserting. Clean-up and root-path options are written straight
 * into Settings::shared.
 */
#include "capture/CleanupHelper.h"
#include "capture/DateHelpers.h"
#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "support/LogCapture.h"
#include "support/EarlierTimers.h"
#include "support/MainViewFixture.h"
#include "timeline/DirectoryIsMissingView.h"
#include "timeline/MainAppView.h"
#include "timeline/MainScreen.h"
#include "timeline/NewOnboardingView.h"
#include "timeline/PopoverNotesView.h"
#include "timeline/ScreenshotArea.h"
#include "timeline/SearchHitJump.h"
#include "timeline/TimelineNavigator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {
// Prefix of the view's own log lines; viewLines and the Refreshing expectations filter and build
// lines with it.
const QString kTag = QStringLiteral("[MainAppView] ");

// Keeps, in logged order, only lines from the view or the tracker's envelope, so other output such
// as [ViewModel] lines cannot break an exact list comparison.
QStringList viewLines(const LogCapture& logs)
{
    QStringList out;
    for (const QString& m : logs.messages()) {
        if (m.startsWith(kTag) || m.startsWith(QString::fromUtf8("[Tracker] ✉️")))
            out << m;
    }
    return out;
}

// gtest builds a new fixture object for each TEST_F, so every test gets its own MainViewFixture.
class MainAppViewTest : public ::testing::Test {
protected:
    MainViewFixture f;
};
}

// Seven of the eight flag combinations: with the folder missing, the permissions never matter;
// with the folder present, main needs both permissions and any missing one gives onboarding.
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
    // The streamed flags print as digits, for example 110, so a failure names its row.
    for (const auto& c : cases)
        EXPECT_EQ(MainAppView::contentState(c.folder, c.capture, c.accessibility), c.state)
            << c.folder << c.capture << c.accessibility;
}

TEST_F(MainAppViewTest, ShowsTheScreenTheFlagsCallForAndFollowsAnAccessibilityGrant)
{
    // Accessibility starts untrusted, so the first state must be onboarding.
    f.fake.accessibilityTrust.trusted = false;
    f.start();
    auto view = f.makeView();
    EXPECT_EQ(view->currentState(), MainAppView::ContentState::onboarding);
    EXPECT_NE(view->onboardingView(), nullptr);

    f.fake.accessibilityTrust.trusted = true;
    // Re-reading the permissions after the fake grant must move the same view to main without
    // building it again.
    f.accessibility->checkPermissions();
    EXPECT_EQ(view->currentState(), MainAppView::ContentState::main);
    EXPECT_NE(view->mainScreen(), nullptr);
}

TEST_F(MainAppViewTest, AMissingCustomFolderShowsTheNoticeWhateverThePermissions)
{
    // A custom root under the home folder that does not exist; the notice's subtitle must name it
    // with its QuillotData subfolder.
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
    // The count carries across cases, so each case writes only the minutes it adds: the {5, 4}
    // case writes minutes 1 to 4 beside the minute 0 written earlier, giving five.
    int written = 0;
    for (const auto& c : cases) {
        QList<int> minutes;
        while (written < c.shots)
            minutes << written++;
        f.writeShots(f.today(), minutes);
        // Recording is stopped, the model is moved three days back and its selection cleared, so
        // that resuming, the return to today and the new selection can only come from showing the
        // view.
        f.engine->stopRecording();
        f.model->setSelectedDate(f.now().addDays(-3));
        f.model->setSelectedImageIndex(-1);

        auto view = f.makeView();
        // Capture starts after makeView, so only lines logged from show onward are seen.
        LogCapture logs;
        view->resize(1200, 700);
        view->show();
        EXPECT_TRUE(f.engine->isRunning()) << c.shots;
        EXPECT_TRUE(isSameDay(f.model->selectedDate(), f.now()));
        // The window is up before the day has been read: the old day stays until then.
        EXPECT_TRUE(f.model->isLoadingInBackground()) << c.shots;
        // While the read is pending, the old selection of -1 stays and nothing has been logged
        // yet.
        EXPECT_EQ(f.model->selectedImageIndex(), -1) << c.shots;
        EXPECT_TRUE(viewLines(logs).isEmpty()) << c.shots;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000)) << c.shots;
        EXPECT_EQ(f.model->imagePaths().size(), c.shots);
        EXPECT_EQ(f.model->selectedImageIndex(), c.index);
        // Exactly two lines, the selection first and then the appear event.
        EXPECT_EQ(viewLines(logs), (QStringList{kTag + "viewModel.selectedImageIndex: " + QString::number(c.index),
                                                QString::fromUtf8("[Tracker] ✉️: main_view_appear - nil")}));
        EXPECT_FALSE(isSameDay(view->selectedDate(), f.now().addDays(-3))) << "the view's own date is not touched";
    }
}

TEST_F(MainAppViewTest, AppearingSelectsLogsAndCountsAlsoWhenAnotherDayIsChosenBeforeTodayIsRead)
{
    f.start();
    f.writeShots(f.today(), {0, 1, 2});
    f.writeShots(f.today().addDays(-1), {0, 1});
    // Today has three shots and yesterday two, so the appear selection (index 2) and yesterday's
    // (index 0) can be told apart.
    f.model->setSelectedDate(f.now().addDays(-3));

    auto view = f.makeView();
    LogCapture logs;
    view->resize(1200, 700);
    view->show();
    // The person goes to yesterday at once: the change is handled before today's read lands.
    view->setSelectedDate(f.now().addDays(-1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QString::fromUtf8("[Tracker] ✉️: main_view_appear - nil")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    QCoreApplication::processEvents();
    // The appear step still logs today's newest index once, although the model now shows
    // yesterday.
    EXPECT_EQ(viewLines(logs).filter("viewModel.selectedImageIndex").join('|'), kTag + "viewModel.selectedImageIndex: 2");
    EXPECT_EQ(logs.count(QString::fromUtf8("[Tracker] ✉️: main_view_appear - nil")), 1);
    EXPECT_TRUE(isSameDay(f.model->selectedDate(), f.now().addDays(-1)));
    EXPECT_EQ(f.model->imagePaths().size(), 2) << "yesterday stays shown";
    // The appear selection must not overwrite the one the day change set.
    EXPECT_EQ(f.model->selectedImageIndex(), 0) << "with the selection its change gave it";
}

TEST_F(MainAppViewTest, EachConstructionReloadsRegistersItselfAndCleansUpWhenAsked)
{
    const QString skipped = "[CleanupHelper] Clean-up age of ";
    const struct {
        QJsonValue clean;
        QJsonValue days;
        // Neither stored key falls back to clean-up on and seven days. A 30-day-old shot goes for
        // ages under 30. Ages too large for an int are logged as 2147483647. Zero, negative,
        // fractional, string, null or boolean ages delete nothing by age.
        QString line;   // empty: no clean-up
        bool oldDayDeleted;
    } cases[] = {
        // Neither key stored.
        {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined), "[CleanupHelper] Old paths more than 7 days ago:", true},
        {true, 3, "[CleanupHelper] Old paths more than 3 days ago:", true},
        {false, 3, "", false},
        {true, 9999, "[CleanupHelper] Old paths more than 9999 days ago:", false},
        // Hand-edited ages: a larger one keeps more, however large; one below a day, or no
        // whole number, deletes nothing by age.
        {true, 10000, "[CleanupHelper] Old paths more than 10000 days ago:", false},
        {true, 36500, "[CleanupHelper] Old paths more than 36500 days ago:", false},
        {true, 4294967296.0, "[CleanupHelper] Old paths more than 2147483647 days ago:", false},
        {true, 1e300, "[CleanupHelper] Old paths more than 2147483647 days ago:", false},
        {true, 0, "", false},
        {true, -2, "", false},
        {true, 2.5, "", false},
        {true, 7.5, "", false},
        {true, "30", "", false},
        {true, QJsonValue(), "", false},
        {true, true, "", false},
    };
    // The clean-up measures age by the real clock.
    const QDate today = QDate::currentDate();
    f.fake.clock.current = QDateTime(today, QTime(12, 0), Qt::LocalTime);
    f.start();
    for (const auto& c : cases) {
        // Label is the compact JSON of the age value, for example [3] or ["30"], shown on failure.
        const QString label = QString::fromUtf8(QJsonDocument(QJsonArray{c.days}).toJson(QJsonDocument::Compact));
        // Both files are written again for each case, since an earlier case may have deleted the
        // old one.
        const QString old = f.writeShots(today.addDays(-30), {0}).first();
        const QString recent = f.writeShots(today.addDays(-1), {0}).first();
        Settings::shared().setValue(SettingsKey::cleanOnLaunchAutomatically, c.clean);
        Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, c.days);
        LogCapture logs;
        // The delegate held before construction; makeView must install a different one.
        const auto before = f.engine->delegate();
        auto view = f.makeView();
        EXPECT_NE(f.engine->delegate(), before) << "a new registration replaces the old one";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
        EXPECT_FALSE(logs.withPrefix("[ViewModel]").isEmpty()) << "the shown day was reloaded";
        // With no clean-up expected, pending events are run and the global pool is waited on, so a
        // clean-up that had started anyway would have logged by now.
        if (c.line.isEmpty()) {
            // A clean-up would have begun on the worker pool once the day was shown.
            QCoreApplication::processEvents();
            EXPECT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10000));
            EXPECT_EQ(logs.withPrefix("[CleanupHelper] Old paths").size(), 0) << label.toStdString();
        } else {
            // A clean-up ends with one of these two lines, depending on whether anything was old
            // enough.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return logs.contains("[CleanupHelper] Nothing to clean") || logs.contains("[CleanupHelper] Cleaning - database");
            }, 10000)) << label.toStdString();
            EXPECT_TRUE(logs.contains(c.line)) << c.line.toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(old), !c.oldDayDeleted) << label.toStdString();
        EXPECT_TRUE(QFileInfo::exists(recent)) << label.toStdString();
        // Only when clean-up is on or unset and no age line is expected must the skip line appear
        // exactly once. {true, 2.5} gives one; {false, 3} gives none, because its clean value
        // equals false.
        const bool noAge = c.clean != false && c.line.isEmpty();
        EXPECT_EQ(logs.withPrefix(skipped).size(), noAge ? 1 : 0) << label.toStdString();
    }
}

TEST_F(MainAppViewTest, ANewShotOfTodayIsAppendedAndFollowedOnlyFromTheNewestSelection)
{
    const struct {
        int shots;
        int selected;
        bool showingToday;
        int countAfter;
        // A countAfter of -1 means the count must stay as it was.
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
        // When yesterday is shown, the first load sees yesterday empty; its three shots are
        // written and loaded next, so countBefore is 3.
        f.model->setSelectedDate(c.showingToday ? f.now() : f.now().addDays(-1));
        f.model->loadAndSortImages(false);
        if (!c.showingToday)
            f.writeShots(date.addDays(-1), {0, 1, 2});
        f.model->loadAndSortImages(false);
        f.model->setSelectedImageIndex(c.selected);
        const int countBefore = int(f.model->imagePaths().size());

        auto view = f.makeView();
        LogCapture logs;
        // Minute 300 sorts after the existing shots, which the last-path check below relies on.
        const QString path = f.writeShots(date, {300}).first();
        // Calls the delegate directly, as the engine would after saving a shot.
        f.engine->delegate()->didSaveScreenshot(path, 123, QStringLiteral("org.example.Editor"));
        EXPECT_EQ(f.model->imagePaths().size(), c.countAfter < 0 ? countBefore : c.countAfter) << day;
        EXPECT_EQ(f.model->selectedImageIndex(), c.selectedAfter) << day;
        // For example "Refreshing 2 / 3"; a shown today then adds "Refreshing 2 / 4", and another
        // shown day adds "Skip refresh".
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
    // The delegate is kept past the view's destruction; calling it afterwards must leave the model
    // unchanged.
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
    // The fake clock is set to noon of the real date, so the fixture's days agree with the
    // clean-up's real-clock ages.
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
    // Workers log too, so the sink locks before recording each line and whether it came from the
    // application thread.
    KRLogger::shared().setSink([&](const QString& line) {
        QMutexLocker lock(&mutex);
        lines.push_back({line, QThread::currentThread() == qApp->thread()});
    });
    auto view = f.makeView();
    // Straight after construction, the old shot still exists, since the clean-up waits until the
    // first load has happened.
    EXPECT_TRUE(QFileInfo::exists(old)) << "nothing is deleted before the window can paint";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cleanUpHelper().isCleaning(); }, 10000));
    // Capture resumes (and the flag drops) once the worker is done, five seconds on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->cleanUpHelper().isCleaning() && f.engine->isRunning(); }, 15000));
    EXPECT_FALSE(QFileInfo::exists(old));
    KRLogger::shared().setSink({});

    QMutexLocker lock(&mutex);
    // Index of the first recorded line containing the text, or -1.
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
    // Required order: the shown day's load, the age walk, the file deletion, then the database
    // pruning.
    ASSERT_GT(days, load) << "the shown day is loaded first";
    ASSERT_GT(files, days);
    ASSERT_GT(database, files);
    EXPECT_FALSE(lines[days].onUiThread) << "the walk of the whole history";
    EXPECT_FALSE(lines[database].onUiThread) << "the text index's pruning";
    // Day folders inside the seven-day window stay on disk.
    for (const QDate& kept : {today, today.addDays(-1)})
        EXPECT_TRUE(QDir(DataFolder::screenshotsPath() + "/" + kept.toString("yyyy/MM/dd")).exists());
}

// On a long history the usage store's look-up can take seconds (its index being built): the
// window's own reloads read the day on the model's worker, never on the UI thread.
TEST_F(MainAppViewTest, DayChangesDeletesSearchJumpsAndNoteDeletesReadTheDayOffTheUiThread)
{
    // Notes are enabled so the model loads them, which the note-delete case relies on.
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    f.start();
    const QStringList today = f.writeShots(f.today(), {0, 1, 2, 3});
    const QStringList yesterday = f.writeShots(f.today().addDays(-1), {0, 1, 2});
    // A single note at 09:02 today; that case waits for it to be loaded.
    f.notes->addNote("drop", QDateTime(f.today(), QTime(9, 2)).toSecsSinceEpoch());
    auto view = f.makeView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    const QString root = DataFolder::screenshotsPath() + "/";

    const struct {
        const char* name;
        std::function<void()> act;
        std::function<bool()> landed;
    } cases[] = {
        {"a day change", [&] { view->setSelectedDate(f.now().addDays(-1)); },
         [&] { return f.model->imagePaths() == yesterday && f.model->selectedImageIndex() == 0; }},
        {"today", [&] { view->goToToday(); },
         [&] { return f.model->imagePaths() == today && f.model->selectedImageIndex() == 3; }},
        {"a delete", [&] {
             // Deleting index 1 must leave the other three of today's shots.
             f.model->setSelectedImageIndex(1);
             view->screenshotArea()->deleteSelectedScreenshot();
         }, [&] { return f.model->imagePaths() == QStringList{today[0], today[2], today[3]}; }},
        {"a search jump", [&] { view->jumpToSearchHit(yesterday[1].mid(root.size()), QString()); },
         [&] { return f.model->selectedImagePath() == yesterday[1]; }},
        {"a note deleted", [&] {
             view->goToToday();
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->notes().size() == 1; }, 10000));
             // The popover works on the model's notes and the model itself, so deleting from it
             // should reload the day.
             auto popover = std::make_shared<PopoverNotesView>(f.model->notes(), *f.model);
             popover->deleteNote(f.model->notes().first());
             ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isDeleting(); }, 10000));
         }, [&] { return f.model->notes().isEmpty(); }},
    };
    for (const auto& c : cases) {
        QMutex mutex;
        QList<bool> readsOnUiThread;
        // Each case installs a fresh sink that records, for each day-read line only, whether it
        // ran on the application thread.
        KRLogger::shared().setSink([&](const QString& line) {
            if (!line.contains(QString::fromUtf8("[ViewModel] ⚠️ loadAndSortImages")))
                return;
            QMutexLocker lock(&mutex);
            readsOnUiThread << (QThread::currentThread() == qApp->thread());
        });
        c.act();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground() && c.landed(); }, 10000)) << c.name;
        // The follow-ups a step started (the newest of today, the hit's boxes) have run.
        EXPECT_TRUE(waitForEarlierTimers(2 * TimelineNavigator::kFollowUpDelayMs));
        EXPECT_TRUE(c.landed()) << c.name;
        KRLogger::shared().setSink({});
        QMutexLocker lock(&mutex);
        // Every case must read at least once, and never on the application thread.
        EXPECT_FALSE(readsOnUiThread.isEmpty()) << c.name;
        EXPECT_FALSE(readsOnUiThread.contains(true)) << c.name;
    }
    // The delete case removed today's second shot from disk.
    EXPECT_FALSE(QFileInfo::exists(today[1]));
}

// The end of a folder move reloads the shown day, as a note saved or a delete does: one that
// comes while a new day or a search hit's day is being read still leaves that day's selection.
TEST_F(MainAppViewTest, ADayChangeOrASearchJumpOvertakenByAReloadStillSelects)
{
    f.start();
    f.writeShots(f.today(), {0, 1, 2, 3});
    const QDate yesterday = f.today().addDays(-1);
    const QStringList yesterdays = f.writeShots(yesterday, {0, 1, 2});
    auto view = f.makeView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    const QString root = DataFolder::screenshotsPath() + "/";
    // A jump with callbacks that do nothing, driven directly against the model.
    SearchHitJump jump(*f.model, {[](const QDateTime&) {}, [](const QList<OverlayRect>&) {}});

    const struct {
        const char* name;
        int indexBefore;
        std::function<void()> act;
        int index;
    } cases[] = {
        {"a day change", 3, [&] { view->setSelectedDate(f.now().addDays(-1)); }, 0},
        {"a jump to a hit", 0, [&] { jump.jump(yesterdays[1].mid(root.size()), QString()); }, 1},
    };
    for (const auto& c : cases) {
        f.model->setSelectedImageIndex(c.indexBefore);
        c.act();
        // Waits until the model is reading yesterday, then starts another background load that
        // overtakes that read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.model->isLoadingInBackground() && f.model->selectedDate().date() == yesterday; }, 10000))
            << c.name;
        f.model->loadAndSortImagesInBackground(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000)) << c.name;
        // After the overtaking load, yesterday is shown with the selection the day change or jump
        // asked for.
        EXPECT_EQ(f.model->imagePaths(), yesterdays) << c.name;
        EXPECT_EQ(f.model->selectedImageIndex(), c.index) << c.name;
    }
}

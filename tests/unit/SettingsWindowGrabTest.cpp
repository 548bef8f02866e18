// Renders each settings tab offscreen into <build>/tests/screens/ for a person to look at
// (also with QT_SCALE_FACTOR=2); the checks make sure each page shows its content.

#include "app/AppsSettingsView.h"
#include "app/DataFolderMove.h"
#include "app/DataFolderMoveView.h"
#include "app/DataFolderMover.h"
#include "app/OCRSettingsView.h"
#include "app/SettingsWindow.h"
#include "app/StorageSettingsView.h"
#include "capture/DataFolder.h"
#include "core/Settings.h"
#include "support/MainViewFixture.h"
#include "ui/ScreenRoom.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

// Adds fake apps, a per-app setting, a capture interval and three shots, then renders each tab in
// turn, checking that the image is wide enough and not nearly blank before saving it.
TEST(SettingsWindowGrabTest, EveryTabDrawsItsRows)
{
    MainViewFixture fixture;
    fixture.start();
    const QString folder = QDir::homePath() + "/apps";
    QDir().mkpath(folder);
    // Each name becomes an id with its spaces removed, so "Text Editor" gives
    // "org.example.TextEditor" and the file "org.example.TextEditor.desktop".
    for (const char* name : {"Calculator", "Files", "Terminal", "Text Editor"}) {
        const QString id = QString("org.example.") + QString(name).remove(' ');
        fixture.fake.installedApplications.entries.push_back({folder, id + ".desktop", InstalledApplicationInfo{name, id}});
    }
    // The key is built from the Terminal id, so one listed app starts with this value already set.
    Settings::shared().setValue("blacklist_state_org.example.Terminal", true);
    // As in the fit test, an interval of 20 brings up the warning row on the general tab.
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 20);
    // Three shots for today give the storage tab something to size and summarise.
    fixture.writeShots(fixture.today(), {0, 1, 2}, QSize(320, 180));

    // Images go next to the test binary, so each build keeps its own set.
    const QString screens = QCoreApplication::applicationDirPath() + "/screens";
    QDir().mkpath(screens);
    {
        SettingsWindow window(fixture.platform, *fixture.engine);
        QSignalSpy listed(window.apps(), &AppsSettingsView::listShown);
        window.showOrRaise();
        // The count check covers a list that was shown during showOrRaise, before the spy could be
        // waited on.
        ASSERT_TRUE(listed.count() > 0 || listed.wait(10000));
        // Indexed by tab position: the tab order must match these names, and there must be no more
        // than six tabs.
        const QString names[] = {"general", "textsearch", "hideapps", "storage", "advanced", "about"};
        for (int i = 0; i < window.tabs()->count(); ++i) {
            window.tabs()->setCurrentIndex(i);
            // Tab 1 gets up to 2 s for its languages; the result is ignored, so a slow list only
            // means a grab without it.
            if (i == 1)
                QSignalSpy(window.ocr(), &OCRSettingsView::languagesShown).wait(2000);
            if (i == 3) {
                // Each spy is created before its wait, and the summary spy before the toggle, so a
                // signal emitted during the toggle is still counted.
                QSignalSpy sized(window.storage(), &StorageSettingsView::sizeShown);
                sized.wait(2000);
                QSignalSpy summary(window.storage(), &StorageSettingsView::summaryShown);
                window.storage()->toggleStorageSummary();
                summary.wait(2000);
            }
            const QImage image = window.grab().toImage();
            // The whole page where the screen has room for it (at scale 2 the offscreen screen has not).
            const int roomWidth = roomOnScreen(window, *window.screen()).width();
            // A bound in device pixels, e.g. with 600 logical pixels of room at ratio 2 the image
            // must be at least 1200 pixels wide.
            EXPECT_GE(image.width(), std::min(700, roomWidth) * window.devicePixelRatio());
            QSet<QRgb> colours;
            // Sampling every seventh pixel each way is enough to tell drawn rows from an empty
            // page; more than four colours counts as content.
            for (int y = 0; y < image.height(); y += 7)
                for (int x = 0; x < image.width(); x += 7)
                    colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 4) << names[i].toStdString();
            image.save(screens + "/settings-" + names[i] + "@" + QString::number(window.devicePixelRatio()) + "x.png");
        }
    }
    // Waits for background work started by the window before the fixture is torn down.
    QThreadPool::globalInstance()->waitForDone();
}

namespace {
QImage grabWithDialogs(QWidget& window)
{
    // The alert is a window of its own: the screen shows it over the tab.
    QScreen* screen = window.screen();
    // Under xcb it grabs the whole root window of the screen, so separate dialog windows appear;
    // elsewhere only the window's own widgets are drawn.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return screen->grabWindow(0).toImage();
    return window.grab().toImage();
}
}

// Each state of a data-folder move, as the storage tab shows it in place of its rows, rendered
// into <build>/tests/screens/ (with QT_SCALE_FACTOR=2 as well, and under a real X server when
// QT_QPA_PLATFORM=xcb).
TEST(SettingsWindowGrabTest, EveryMoveStateDrawsItsView)
{
    MainViewFixture fixture;
    fixture.start();
    for (int i = 0; i < 2000; ++i) {
        // 2000 files of 4000 bytes, 500 per folder over folders 1 to 4, so the move has about 8 MB
        // to count and copy.
        const QString path = DataFolder::screenshotsPath() + QStringLiteral("/2026/12/%1/09/%2.jpeg").arg(1 + i / 500).arg(1764579600 + i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4000, 'x'));
    }
    QTemporaryDir places;
    // "slow" delays the space check, "Backup Disk" already has a leftover .incomplete folder, and
    // "blocked" has one with a stray entry, which makes the first move there fail.
    const QString slow = places.filePath("slow"), removable = places.filePath("Backup Disk"), blocked = places.filePath("blocked");
    for (const QString& place : {slow, removable, blocked})
        QDir().mkpath(place);
    QDir().mkpath(removable + "/QuillotData.incomplete");
    QDir().mkpath(blocked + "/QuillotData.incomplete/.not-a-move");

    // The second move to `blocked` stops before the copy of this file until the test has seen it
    // under way: on a quiet machine a move of this size would be over before the view is drawn.
    constexpr qint64 kHeldFile = 300;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    // Shared with the mover's thread through `reached`, so every access holds holdMutex.
    bool holdNextMove = false, moveHeld = false, moveReleased = false;
    const auto releaseMove = [&] {
        {
            std::lock_guard lock(holdMutex);
            moveReleased = true;
        }
        holdChanged.notify_all();
    };

    DataFolderMove::Services services;
    // Returns at once for every step except copying file 300, and even then only once holdNextMove
    // is set, so the first move to `blocked` is never held.
    services.reached = [&](DataFolderMover::Step step, qint64 index) {
        if (step != DataFolderMover::Step::copying || index != kHeldFile)
            return;
        std::unique_lock lock(holdMutex);
        if (!holdNextMove)
            return;
        moveHeld = true;
        holdChanged.notify_all();
        // Bounded, so that a test that failed before the release still ends.
        holdChanged.wait_for(lock, std::chrono::seconds(60), [&] { return moveReleased; });
    };
    services.stopRecording = [&] { fixture.engine->stopRecording(); };
    services.startRecording = [&] { fixture.engine->startRecording(); };
    services.dataFolder = [] { return rootPath(); };
    services.startDelayMs = 0;
    // Every target reports 1 TiB free; only the "slow" path sleeps 3 s, which keeps the move in
    // its checking state long enough to grab.
    services.environment.availableBytes = [](const QString& path, QString*) {
        if (path.endsWith(QLatin1String("/slow")))
            QThread::msleep(3000);
        return std::optional<quint64>(1ull << 40);
    };
    // Every target reports a volume that is not internal.
    services.environment.volumeFacts = [](const QString&, QString*) {
        DataFolderMover::VolumeFacts facts;
        facts.isInternal = false;
        return std::optional<DataFolderMover::VolumeFacts>(facts);
    };
    DataFolderMove move(services);
    const QString screens = QCoreApplication::applicationDirPath() + "/screens";
    QDir().mkpath(screens);
    {
        SettingsWindow window(fixture.platform, *fixture.engine);
        window.setDataFolderMove(&move);
        window.tabs()->setCurrentIndex(3);
        window.showOrRaise();
        StorageSettingsView& storage = *window.storage();
        // Waits 300 ms so the view repaints in its new state before the capture.
        const auto grab = [&](const char* name) {
            QTest::qWait(300);
            const QImage image = grabWithDialogs(window);
            image.save(screens + "/move-" + name + "@" + QString::number(window.devicePixelRatio()) + "x.png");
            return image;
        };
        const auto expectView = [&](DataFolderMove::State state) {
            EXPECT_EQ(move.state(), state);
            EXPECT_FALSE(storage.rows()->isVisibleTo(&window));
            EXPECT_TRUE(storage.moveView()->isVisibleTo(&window));
        };

        // The 3 s space check keeps the move in checking; it is cancelled before the next check
        // starts.
        move.runPreflightChecks(slow);
        expectView(DataFolderMove::State::checking);
        grab("checking");
        move.cancelMove();

        // Moving into the current data folder fails its checks: the rows stay in place while an
        // alert shows, and each visible dialog is then rejected to clear the error.
        move.runPreflightChecks(rootPath());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !move.preflightError().isEmpty(); }, 5000));
        EXPECT_TRUE(storage.rows()->isVisibleTo(&window));
        grab("cannot-move-alert");
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QDialog*>(top); alert && alert->isVisible())
                alert->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return move.preflightError().isEmpty(); }, 2000));

        move.runPreflightChecks(removable);
        ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }, 5000));
        expectView(DataFolderMove::State::confirmationPending);
        grab("confirmation");

        // The move is expected to be under way as soon as startMove returns, then to end in failed
        // within 20 s.
        move.startMove(blocked);
        expectView(DataFolderMove::State::inProgress);
        ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 20000));
        expectView(DataFolderMove::State::failed);
        grab("failed");

        // An emptied `blocked` folder lets the second move succeed; the hold flag is set under the
        // lock before the move starts so the mover sees it.
        QDir(blocked).removeRecursively();
        QDir().mkpath(blocked);
        {
            std::lock_guard lock(holdMutex);
            holdNextMove = true;
        }
        move.startMove(blocked);
        grab("in-progress-counting");
        // The result is kept rather than asserted here, so that the release below always runs and
        // the mover is never left waiting on its 60 s bound.
        const bool held = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(holdMutex);
                return moveHeld;
            },
            20000);
        // The view shows the files copied before the held one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return move.completedFiles() == kHeldFile; }, 20000));
        expectView(DataFolderMove::State::inProgress);
        grab("in-progress");
        releaseMove();
        ASSERT_TRUE(held);
        // After the release the remaining files are copied; up to 60 s is allowed before the
        // succeeded view is checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 60000));
        expectView(DataFolderMove::State::succeeded);
        grab("succeeded");
    }
    QThreadPool::globalInstance()->waitForDone();
}

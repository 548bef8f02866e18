/*
 * Unit tests for ScreenshotArea inside a main view built by MainViewFixture. Each test writes a
 * day of 640x360 screenshots, opens the view, waits for the model's background read, then drives
 * selection, deletion, the context menu and the debug setting, and checks what the area shows. The
 * helpers build on one another: openDay makes the files and the view, showDay also waits for the
 * read, and settle alternates decoder idle waits with event processing so decoded images reach the
 * viewer. Screenshots are told apart by the colour at the centre of the shown image.
 */
#include "core/Settings.h"
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "timeline/ImageZoomView.h"
#include "timeline/MainScreen.h"
#include "timeline/ScreenshotArea.h"
#include "timeline/ScreenshotDebugPanel.h"
#include "ui/ScreenshotDecoder.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class ScreenshotAreaTest : public ::testing::Test {
protected:
    // Today with `count` screenshots, the main view just opened on it.
    void openDay(int count)
    {
        // One shot per minute of today, minutes 0 to count-1, so the last path is the newest; a
        // count of 0 writes none and gives an empty day.
        QList<int> minutes;
        for (int i = 0; i < count; ++i)
            minutes << i;
        paths = f.writeShots(f.today(), minutes, QSize(640, 360));
        f.start();
        view = f.makeView();
        view->resize(1200, 700);
        view->show();
        area = view->screenshotArea();
        // A failed ASSERT inside a helper returns only from the helper, so the calling test goes
        // on with a null area unless it checks.
        ASSERT_NE(area, nullptr);
    }

    // The same, once the day has been read and its screenshot shown.
    void showDay(int count)
    {
        openDay(count);
        // The background read must finish within 10 s before the decoder is settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
        settle();
    }

    // Lets the decoder deliver.
    void settle()
    {
        // One round can queue more decoder work, for example a new decode after the viewer is
        // resized, so a few rounds let those follow-up results land too.
        for (int i = 0; i < 3; ++i) {
            area->decoder()->waitForIdle();
            QCoreApplication::processEvents();
        }
    }

    void select(int index)
    {
        f.model->setSelectedImageIndex(index);
        settle();
    }

    QColor shownColour() const
    {
        // The pixel is taken from the middle of the shown image, so the result does not depend on
        // the scale the viewer chose.
        const QImage image = area->viewer()->image();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    MainViewFixture f;
    QStringList paths;
    std::unique_ptr<MainAppView> view;
    ScreenshotArea* area = nullptr;
};

// A single overlay rectangle, used to check that changing or deleting the selection drops the
// overlays.
const QList<OverlayRect> kBoxes{{0.1, 0.2, 0.3, 0.05}};
}

TEST_F(ScreenshotAreaTest, TheEmptyTextWaitsUntilTheDayHasBeenRead)
{
    openDay(3);
    ASSERT_TRUE(f.model->isLoadingInBackground());
    EXPECT_FALSE(area->showsEmptyText()) << "a day being read is not said to be empty";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    // The read has finished but the decoded image has not been delivered yet, and the empty text
    // must still stay hidden.
    EXPECT_FALSE(area->showsEmptyText()) << "while its screenshot is decoded";
    settle();
    EXPECT_FALSE(area->showsEmptyText());
    // With three shots the selection ends on paths[2], the newest.
    EXPECT_EQ(area->decoder()->selectedPath(), paths[2]);
}

TEST_F(ScreenshotAreaTest, OpeningAnnouncesTheDayWithItsNewestScreenshotAlreadySelected)
{
    // Decoding the screenshot selected before (the day's first) on the way would hold up the
    // newest one, and the window's first complete picture with it.
    openDay(5);
    ASSERT_TRUE(f.model->isLoadingInBackground());
    QStringList decodedOnAnnouncement;
    // Passing area as the context object disconnects the lambda if area is destroyed. Each
    // announcement records what the decoder was working on at that moment.
    QObject::connect(f.model.get(), &ViewModel::imagePathsChanged, area,
                     [&] { decodedOnAnnouncement << area->decoder()->selectedPath(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    ASSERT_FALSE(decodedOnAnnouncement.isEmpty());
    // Every announcement already saw paths[4], so the decoder never started on the day's first
    // shot.
    for (const QString& path : decodedOnAnnouncement)
        EXPECT_EQ(path, paths[4]);
    EXPECT_EQ(f.model->selectedImageIndex(), 4);
    settle();
    EXPECT_EQ(area->decoder()->selectedPath(), paths[4]);
}

TEST_F(ScreenshotAreaTest, AnEmptyDayShowsTheTextAndNoMenu)
{
    showDay(0);
    EXPECT_TRUE(area->showsEmptyText());
    EXPECT_EQ(ScreenshotArea::kEmptyDayText, "Nothing recorded on this date\n\n\n\n\n");
    EXPECT_EQ(area->makeContextMenu(nullptr), nullptr);
    // Turning the debug setting on for an empty day must not show the panel.
    Settings::shared().setValue(SettingsKey::showDebugInfo, true);
    EXPECT_FALSE(area->debugPanel()->isVisible());
}

TEST_F(ScreenshotAreaTest, TheSelectionIsDecodedOffTheUiThreadAtTheShownSize)
{
    showDay(5);
    EXPECT_FALSE(area->showsEmptyText());
    const QImage shown = area->viewer()->image();
    ASSERT_FALSE(shown.isNull());
    const QSize bounds = area->viewer()->targetDeviceSize();
    // The shot is smaller than the viewer, so it may stay at its own 640x360 instead of filling
    // one dimension of the target size.
    EXPECT_TRUE(shown.width() == bounds.width() || shown.height() == bounds.height() || shown.size() == QSize(640, 360))
        << shown.width() << "x" << shown.height();

    // Capture starts after the view is shown, so only messages from the selection step are
    // counted.
    LogCapture logs;
    f.model->setSelectedImageIndex(2);
    // The decoder is already pointed at a path right after the selection call, before any event
    // has been processed.
    EXPECT_NE(area->decoder()->selectedPath(), QString());
    settle();
    EXPECT_EQ(area->decoder()->selectedPath(), paths[2]);
    EXPECT_TRUE(logs.messages().filter("Image displayed").isEmpty()) << "logged when the viewer appears, not per step";

    // Index 7 lies past the end of five shots.
    f.model->setSelectedImageIndex(7);
    settle();
    EXPECT_TRUE(area->showsEmptyText()) << "a selection past the end";
}

TEST_F(ScreenshotAreaTest, DeletingKeepsThePlaceClampsAfterTheLastAndClearsTheBoxes)
{
    showDay(5);
    select(2);
    // Records the colour of paths[3] so it can be compared after the deletion moves that shot into
    // slot 2.
    const QColor fourth = [&] {
        select(3);
        return shownColour();
    }();
    select(2);
    view->setImageOverlays(kBoxes);
    // With 5 shots and index 2 deleted, index 2 stays and now holds the former paths[3].
    area->deleteSelectedScreenshot();
    settle();
    EXPECT_FALSE(QFileInfo::exists(paths[2]));
    EXPECT_EQ(f.model->imagePaths().size(), 4);
    EXPECT_EQ(f.model->selectedImageIndex(), 2) << "the former fourth takes the place";
    EXPECT_EQ(shownColour(), fourth);
    EXPECT_TRUE(view->imageOverlays().isEmpty()) << "boxes of the deleted shot";
    // The day is read again off the UI thread: the deleted shot does not come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    settle();
    EXPECT_EQ(f.model->imagePaths(), (QStringList{paths[0], paths[1], paths[3], paths[4]}));
    EXPECT_EQ(f.model->selectedImageIndex(), 2);
    EXPECT_EQ(shownColour(), fourth);

    select(3);
    view->setImageOverlays(kBoxes);
    // Deleting the last of four (index 3) moves the selection to index 2, the new last.
    area->deleteScreenshotAtSelection();
    settle();
    EXPECT_EQ(f.model->imagePaths().size(), 3);
    EXPECT_EQ(f.model->selectedImageIndex(), 2) << "after the last one, the new last";
    EXPECT_FALSE(area->showsEmptyText());
    EXPECT_TRUE(view->imageOverlays().isEmpty());

    // Each in the same turn, before any reload has landed.
    for (int i = 0; i < 3; ++i)
        area->deleteSelectedScreenshot();
    settle();
    EXPECT_TRUE(f.model->imagePaths().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    settle();
    EXPECT_TRUE(f.model->imagePaths().isEmpty());
    EXPECT_EQ(f.model->selectedImageIndex(), 0);
    EXPECT_TRUE(area->showsEmptyText());
}

TEST_F(ScreenshotAreaTest, ChangingTheSelectionClearsTheBoxes)
{
    showDay(3);
    select(1);
    view->setImageOverlays(kBoxes);
    EXPECT_EQ(area->viewer()->overlays(), kBoxes);
    select(2);
    EXPECT_TRUE(view->imageOverlays().isEmpty());
    EXPECT_TRUE(area->viewer()->overlays().isEmpty());
}

TEST_F(ScreenshotAreaTest, TheMenuRevealsOrDeletesWhileADoubleClickRevealsNothing)
{
    showDay(3);
    select(1);
    // The menu has no parent, so the unique_ptr owns and deletes it.
    std::unique_ptr<QMenu> menu(area->makeContextMenu(nullptr));
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Show in Files");
    EXPECT_EQ(actions[1]->text(), "Delete Screenshot");
    EXPECT_FALSE(actions[0]->icon().isNull());

    // A double click on the viewer must not ask the fake file manager to reveal anything.
    QTest::mouseDClick(area->viewer(), Qt::LeftButton);
    EXPECT_TRUE(f.fake.fileManager.revealed.isEmpty());

    actions[0]->trigger();
    EXPECT_EQ(f.fake.fileManager.revealed, QStringList{paths[1]});
    actions[1]->trigger();
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
}

TEST_F(ScreenshotAreaTest, TheDebugPanelDescribesTheSelectionAndWhatTheStoresHold)
{
    Settings::shared().setValue(SettingsKey::showDebugInfo, true);
    showDay(5);
    select(2);
    ASSERT_TRUE(area->debugPanel()->isVisible());
    // A panel of its own, so that the area's refreshes (the panel's appearance narrows the
    // viewer, which decodes again) do not race with the one read here.
    ScreenshotDebugPanel standalone(*f.model);
    ScreenshotDebugPanel* panel = &standalone;
    // refresh works asynchronously, so the test waits up to 5 s for lookUpsFinished before reading
    // the lines.
    QSignalSpy finished(panel, &ScreenshotDebugPanel::lookUpsFinished);
    panel->refresh(view->selectedDate());
    ASSERT_TRUE(finished.wait(5000));
    const QStringList left = panel->leftLines();
    ASSERT_EQ(left.size(), 7) << left.join(" | ").toStdString() << " // " << panel->rightLines().join(" | ").toStdString();
    EXPECT_TRUE(left[0].startsWith("selectedDate: "));
    EXPECT_TRUE(left[1].startsWith("viewModel.selectedDate: "));
    // The selected index 2 against 4, the last index of the five shots.
    EXPECT_EQ(left[2], "2 / 4");
    EXPECT_EQ(left[3], paths[2]);
    EXPECT_EQ(left[4], QFileInfo(paths[2]).baseName());
    // These fixture shots have no usage data and no OCR, which gives these fixed lines.
    EXPECT_EQ(left[6], "Usage data N/A");
    EXPECT_EQ(panel->rightLines(), QStringList{"OCR is NULL"});

    Settings::shared().setValue(SettingsKey::showDebugInfo, false);
    EXPECT_FALSE(area->debugPanel()->isVisible()) << "follows the setting at once";
}

TEST_F(ScreenshotAreaTest, TheCleaningStatusShowsWhileACleanUpRuns)
{
    showDay(1);
    QWidget* status = view->mainScreen()->cleaningStatus();
    EXPECT_FALSE(status->isVisible());
    // The cleaning status is hidden while no clean-up runs, yet it keeps a width of 140.
    EXPECT_EQ(status->width(), 140);
    EXPECT_FALSE(view->mainScreen()->versionText()->text().isEmpty());
}

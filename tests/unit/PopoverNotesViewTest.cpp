/*
 * Tests the popover that lists one day's notes. Rows go in time order, and notes at equal times
 * keep the order given. The empty text shows when there are no notes, and the header names the
 * selected day. Deleting goes through a remover that runs off the UI thread and then reloads the
 * day model, including a deletion that ends after the popover is gone. SetUp turns notes on for
 * the timeline, writes six screenshots at 9:00 to 9:05 on kDay, and selects that day, so the model
 * has a day to load notes into.
 */
#include "capture/DateHelpers.h"
#include "core/Settings.h"
#include "support/DayFolderBuilder.h"
#include "support/MainViewFixture.h"
#include "timeline/PopoverNotesView.h"
#include "ui/Strings.h"

#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {
class PopoverNotesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
        f.start();
        for (int minute = 0; minute < 6; ++minute)
            DayFolderBuilder::writeShot(at(minute));
        // The selected time differs from the shots' times, which shows that only the day matters.
        f.model->setSelectedDate(QDateTime(kDay, QTime(14, 0)));
    }

    static qint64 at(int minute) { return DayFolderBuilder::localSeconds(kDay, 9, minute); }

    QList<qint64> storedIds()
    {
        QList<qint64> ids;
        // The store's range reaches 84000 s past at(5), so it covers every note added in these
        // tests.
        for (const auto& row : f.notes->notesInRange({at(0), at(5)}))
            ids << row.id;
        return ids;
    }

    static inline const QDate kDay = QDate(2025, 1, 15);
    MainViewFixture f;
};
}

TEST_F(PopoverNotesViewTest, NoNotesShowOnlyTheEmptyText)
{
    PopoverNotesView view({}, *f.model);
    EXPECT_TRUE(view.isEmptyTextShown());
    EXPECT_TRUE(view.rowTexts().isEmpty());
}

TEST_F(PopoverNotesViewTest, RowsAreEarliestFirstAndEqualMomentsKeepTheGivenOrder)
{
    // Ids 3 and 2 share timestamp 100 and keep their given order, so the sort is stable.
    const QList<Note> given = {
        {4, 300, "late"}, {3, 100, "second at 100"}, {2, 100, "first at 100"}, {1, 50, "early"}};
    EXPECT_EQ(PopoverNotesView::timeOrdered(given),
              (QList<Note>{{1, 50, "early"}, {3, 100, "second at 100"}, {2, 100, "first at 100"}, {4, 300, "late"}}));

    // As the day model gives them: newest row first.
    f.notes->addNote("coffee", at(3));
    f.notes->addNote("standup", at(1));
    f.notes->addNote("same minute, added later", at(3));
    f.model->loadAndSortImages(false);
    // The store adds coffee as id 1 at minute 3, standup as id 2 at minute 1, and the later note
    // as id 3 at minute 3. The model gives them newest id first (3, 2, 1), and a stable time sort
    // gives standup, then the two minute-3 notes in that order.
    PopoverNotesView view(f.model->notes(), *f.model);
    EXPECT_FALSE(view.isEmptyTextShown());
    EXPECT_EQ(view.rowTexts(), (QStringList{"standup", "same minute, added later", "coffee"}));
    // The header names the shown day, whatever the notes' own times.
    EXPECT_EQ(view.headerText(),
              Strings::format("label.notes.on", {formatEpochDate(QString::number(f.model->selectedDate().toSecsSinceEpoch()))}));
    EXPECT_TRUE(view.headerText().contains("January 2025"));
}

TEST_F(PopoverNotesViewTest, DeletingRemovesTheStoredNoteOffTheUiThreadAndReloadsTheDay)
{
    f.notes->addNote("keep", at(1));
    f.notes->addNote("drop", at(2));
    f.model->loadAndSortImages(false);
    ASSERT_EQ(f.model->notes().size(), 2);
    // The model lists the newest id first, so the note added second is first.
    const Note drop = f.model->notes().first();
    ASSERT_EQ(drop.note, "drop");

    PopoverNotesView view(f.model->notes(), *f.model);
    // Deletion runs in the background: the flag is up at once, and the rows change only after it
    // clears.
    view.deleteNote(drop);
    EXPECT_TRUE(view.isDeleting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isDeleting(); }, 5000));
    EXPECT_EQ(view.rowTexts(), QStringList{"keep"});
    // The one id left in the store must be the reloaded model's remaining note.
    EXPECT_EQ(storedIds(), QList<qint64>{*f.model->notes().first().noteID});
    EXPECT_EQ(f.model->notes().size(), 1) << "the day was reloaded, so the strip loses the marker too";

    // The last one goes: the empty text shows at once.
    view.deleteNote(f.model->notes().first());
    // Removing the last note switches the view to the empty text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isDeleting(); }, 5000));
    EXPECT_TRUE(view.isEmptyTextShown());
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(PopoverNotesViewTest, ANoteDeletedJustBeforeThePopoverClosesLeavesTheStripToo)
{
    f.notes->addNote("keep", at(1));
    f.notes->addNote("drop", at(2));
    f.model->loadAndSortImages(false);
    const Note drop = f.model->notes().first();
    ASSERT_EQ(drop.note, "drop");

    // The removal is held until the popover has gone.
    QSemaphore release;
    std::atomic<bool> removed = false;
    std::thread remover;
    auto view = std::make_unique<PopoverNotesView>(f.model->notes(), *f.model, [&](qint64 id, std::function<void()> done) {
        remover = std::thread([&, id, done] {
            release.acquire();
            f.notes->deleteNote(id);
            removed = true;
            done();
        });
    });
    view->deleteNote(drop);
    view.reset();
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.load(); }, 5000));
    // The thread must be joined before its std::thread object is destroyed, or std::terminate is
    // called.
    remover.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.model->notes().size() == 1; }, 2000)) << "the marker stayed on the strip";
    ASSERT_EQ(f.model->notes().size(), 1);
    EXPECT_EQ(f.model->notes().first().note, "keep");
}

TEST_F(PopoverNotesViewTest, ANoteWithoutRowIdIssuesNoDeleteAndTheListFollowsTheReload)
{
    f.notes->addNote("stored", at(1));
    f.model->loadAndSortImages(false);
    int removals = 0;
    // The unstored note sits at minute 4, so it lists after the stored one at minute 1.
    const QList<Note> shown = {{std::nullopt, double(at(4)), "never stored"}, f.model->notes().first()};
    PopoverNotesView view(shown, *f.model, [&](qint64, std::function<void()>) { ++removals; });
    ASSERT_EQ(view.rowTexts(), (QStringList{"stored", "never stored"}));
    // A note without an id never reaches the remover, yet the view still reloads, and its rows
    // then match exactly what the model holds.
    view.deleteNote(shown.first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isDeleting(); }, 5000));
    EXPECT_EQ(removals, 0);
    EXPECT_EQ(view.rowTexts(), QStringList{"stored"}) << "exactly what the day model holds after the reload";
    EXPECT_EQ(storedIds().size(), 1);
}

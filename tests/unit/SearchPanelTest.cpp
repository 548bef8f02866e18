/*
 * Drives the main window's search panel through a MainViewFixture whose fake recognizer reports
 * two text lines, with rows written to the real text index. Tests submit queries and follow them
 * through the panel's two pauses, the searching status and the results, checking grouping into
 * days and cards. They check that the prompt returns after no hits or a failing index, and that a
 * submit cut short by closing the panel is counted once. Others cover Escape, card clicks that
 * jump to a hit and draw boxes of matching lines, recognition off the window's thread, toolbar
 * buttons, reopening the window and a missing data folder. A last test renders the panel over a
 * demo history to PNG files.
 */
#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "core/Settings.h"
#include "support/DemoHistory.h"
#include "support/EarlierTimers.h"
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "timeline/DirectoryIsMissingView.h"
#include "timeline/ImageZoomView.h"
#include "timeline/MainAppView.h"
#include "timeline/ScreenshotArea.h"
#include "timeline/SearchHitJump.h"
#include "timeline/SearchResultsView.h"
#include "timeline/TopToolbar.h"
#include "ui/ActionButton.h"
#include "timeline/ViewModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {
const QRectF kBox(0.1, 0.2, 0.3, 0.05);

class SearchPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.start();
        // Of the two lines reported per recognition only the first holds "invoice", in capitals,
        // so boxes found for that term must be kBox alone.
        f.fake.textRecognizer.setLines({{QStringLiteral("INVOICE 42 due"), kBox}, {QStringLiteral("Inbox"), QRectF(0, 0, 1, 1)}});
    }

    // Screenshots of a past day with their rows in the real text index.
    QStringList writeIndexedShots(const QDate& day, const QList<int>& minutes, const QString& text)
    {
        // The fixture writes the image files; each is then recorded through the model's own
        // SearchManager with the same text, so the panel's queries find them.
        const QStringList paths = f.writeShots(day, minutes);
        for (const QString& path : paths)
            f.model->sm().addRecord(QUrl::fromLocalFile(path), text);
        return paths;
    }

    std::unique_ptr<MainAppView> openPanel()
    {
        // A fixed size gives the layout a known width, which the title and scrolling checks rely
        // on.
        auto view = f.makeView();
        view->resize(1200, 800);
        view->show();
        view->openSearchPanel();
        return view;
    }

    static bool waitForResults(SearchResultsView& panel)
    {
        // The spy sees only emissions after it is made, so callers come here straight after
        // submitting, while the pauses are still running; the wait is bounded at 10 s.
        QSignalSpy shown(&panel, &SearchResultsView::searchResultsShown);
        return shown.wait(10000);
    }

    // Drops the screenshots folder and its slash, leaving a path under that folder, the form
    // jumpToSearchHit takes.
    static QString relative(const QString& path) { return path.mid(DataFolder::screenshotsPath().size() + 1); }

    MainViewFixture f;
    const QDate day{2025, 1, 28};
};

TEST_F(SearchPanelTest, ReturnSearchesAfterItsPausesAndShowsDaysOfCards)
{
    writeIndexedShots(day, {0, 1, 5}, QStringLiteral("Invoice 42"));
    writeIndexedShots(day.addDays(1), {30}, QStringLiteral("invoice"));
    writeIndexedShots(day, {7}, QStringLiteral("nothing here"));
    auto view = openPanel();
    SearchResultsView* panel = view->searchResultsView();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->shownContent(), panel->promptContent());

    LogCapture logs;
    // Nothing has been typed yet: the status must stay empty and no query may run.
    QTest::keyClick(panel->field(), Qt::Key_Return);
    EXPECT_FALSE(panel->statusText()) << "Return on an empty field does nothing";

    QTest::keyClicks(panel->field(), QStringLiteral("invoice"));
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::keyClick(panel->field(), Qt::Key_Return);
    // The status shows at once, before either pause ends.
    EXPECT_EQ(panel->statusText(), SearchResultsView::kSearchingText);
    EXPECT_EQ(panel->shownContent(), panel->statusContent());
    ASSERT_TRUE(waitForResults(*panel));
    // The results come no earlier than both pauses together; the 20 ms allows for coarse timers.
    EXPECT_GE(elapsed.elapsed(), SearchResultsView::kSearchDelayMs + SearchResultsView::kShowDelayMs - 20);
    // A query of the empty field's Return would have run before this one, with its text.
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] search")).size(), 1);
    EXPECT_FALSE(panel->statusText());
    EXPECT_EQ(panel->shownContent(), panel->resultsContent());
    // Exactly one submit is counted for the one query.
    EXPECT_EQ(logs.withPrefix(QString::fromUtf8("[Tracker] ✉️: search_field_submit")).size(), 1);

    const QList<SearchResultDay>& days = panel->groupedResults();
    // The hit at minute 7 has other text, so three hits of the first day and one of the next
    // remain, the newest day first.
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].date, QStringLiteral("2025/01/29"));
    EXPECT_EQ(SearchResultsView::totalMatches(days[1]), 3);
    QStringList captions;
    for (SearchResultCard* card : panel->cards())
        captions << card->caption();
    // Minutes 0 and 1 form one card of 2 matches and minute 5 stands alone, after the next day's
    // card.
    EXPECT_EQ(captions, (QStringList{"1 match at 09:30", "2 matches at 09:00\u201309:01", "1 match at 09:05"}));
    for (const SearchResultDay& d : days) {
        for (const MatchGroup& g : d.matchGroups) {
            for (const SearchResult& hit : g.results)
                EXPECT_TRUE(hit.imagetext.isEmpty()) << "the panel holds no texts";
        }
    }
}

TEST_F(SearchPanelTest, AFieldEmptiedDuringThePauseSearchesNothing)
{
    writeIndexedShots(day, {0}, QStringLiteral("Invoice"));
    auto view = openPanel();
    SearchResultsView* panel = view->searchResultsView();
    LogCapture logs;
    panel->field()->setText(QStringLiteral("invoice"));
    // Clearing the field straight after submitting means the first pause ends with nothing to
    // search.
    panel->submitSearch();
    panel->field()->clear();
    // The status goes once the pause is over; a query under way would keep it until its results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->statusText(); }, 30000));
    EXPECT_TRUE(logs.withPrefix(QStringLiteral("[SearchManager] search")).isEmpty());
    // The prompt is shown again instead of results.
    EXPECT_EQ(panel->shownContent(), panel->promptContent());
}

TEST_F(SearchPanelTest, DayTitlesFitTheirBoxAndRowsScrollOnlyWhenTheyOverflow)
{
    // A long day title and a row of one card.
    writeIndexedShots(QDate(2025, 12, 14), {0}, QStringLiteral("invoice"));
    writeIndexedShots(QDate(2025, 9, 24), {0, 5, 10, 15, 20, 25, 30, 35}, QStringLiteral("invoice"));
    auto view = openPanel();
    SearchResultsView* panel = view->searchResultsView();
    panel->field()->setText(QStringLiteral("invoice"));
    panel->submitSearch();
    ASSERT_TRUE(waitForResults(*panel));
    // Gives the cards and titles a moment to lay out before they are measured.
    QTest::qWait(100);

    int titles = 0;
    for (QLabel* label : panel->resultsContent()->findChildren<QLabel*>()) {
        // Day titles are the labels drawn at 30 pixels; every other label is passed over.
        if (label->font().pixelSize() != 30)
            continue;
        ++titles;
        const QFontMetrics metrics(label->font());
        const int room = label->contentsRect().width();
        const QString text = label->text();
        // A title passes if it fits on one line, or if it wraps and each of its words fits the
        // width; its height must hold all wrapped lines.
        const bool fitsOnOneLine = metrics.horizontalAdvance(text) <= room;
        bool everyWordFits = label->wordWrap();
        for (const QString& word : text.split(QLatin1Char(' ')))
            everyWordFits = everyWordFits && metrics.horizontalAdvance(word) <= room;
        EXPECT_TRUE(fitsOnOneLine || everyWordFits) << "clipped: " << text.toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(room)) << text.toStdString();
    }
    // One title for each of the two days.
    EXPECT_EQ(titles, 2);

    // Only the row whose cards overflow the panel scrolls sideways.
    QList<bool> scrolls;
    for (QScrollArea* row : panel->resultsContent()->findChildren<QScrollArea*>()) {
        if (row != panel->resultsContent())
            scrolls << row->horizontalScrollBar()->isVisible();
    }
    EXPECT_EQ(scrolls, (QList<bool>{false, true})) << "newest day first: one card, then eight";
}

TEST_F(SearchPanelTest, AQueryThatFindsNothingOrFailsShowsThePromptAgain)
{
    writeIndexedShots(day, {0}, QStringLiteral("Invoice"));
    const struct {
        const char* what;
        QString text;
        bool damageIndex;
    } cases[] = {
        {"no hits", QStringLiteral("no such words"), false},
        // The index cannot be read: shown like a query without hits, never as a definite answer.
        {"a damaged index", QStringLiteral("invoice"), true},
    };
    // Each case opens its own window and first shows the results of "invoice", so the second query
    // replaces a full results view.
    for (const auto& c : cases) {
        auto view = openPanel();
        SearchResultsView* panel = view->searchResultsView();
        panel->field()->setText(QStringLiteral("invoice"));
        panel->submitSearch();
        ASSERT_TRUE(waitForResults(*panel)) << c.what;
        ASSERT_EQ(panel->shownContent(), panel->resultsContent()) << c.what;

        if (c.damageIndex) {
            SQLite::Database index(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString(), SQLite::OPEN_READWRITE);
            // Dropped over a separate connection, the table is gone for the manager's next query,
            // which then fails and logs no results count.
            index.exec("DROP TABLE ocrresults");
        }
        LogCapture logs;
        panel->field()->setText(c.text);
        QElapsedTimer elapsed;
        elapsed.start();
        panel->submitSearch();
        EXPECT_EQ(panel->shownContent(), panel->statusContent()) << c.what;
        ASSERT_TRUE(waitForResults(*panel)) << c.what;
        EXPECT_GE(elapsed.elapsed(), SearchResultsView::kSearchDelayMs + SearchResultsView::kShowDelayMs - 20) << c.what;
        EXPECT_FALSE(panel->statusText()) << c.what;
        // Both cases end at the prompt with no groups, after the same two pauses as a query with
        // hits.
        EXPECT_EQ(panel->shownContent(), panel->promptContent()) << c.what;
        EXPECT_TRUE(panel->groupedResults().isEmpty()) << c.what;
        EXPECT_EQ(logs.withPrefix("[SearchManager] results: ").size(), c.damageIndex ? 0 : 1) << c.what;
        EXPECT_EQ(logs.withPrefix(QString::fromUtf8("[Tracker] ✉️: search_field_submit")).size(), 1) << c.what;
        QStringList texts;
        // Collects the text of every label visible in the panel: the prompt title must be among
        // them and nothing may speak of results.
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            if (label->isVisibleTo(panel))
                texts << label->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Search your history"))) << c.what;
        EXPECT_FALSE(texts.join('|').contains(QStringLiteral("results"))) << c.what << ": " << texts.join('|').toStdString();
        // Closing the results here lets the next case open a fresh panel.
        f.model->setSearchResults(std::nullopt);
    }
}

TEST_F(SearchPanelTest, AQueryCutShortByClosingThePanelIsStillCountedOnce)
{
    writeIndexedShots(day, {0}, QStringLiteral("Invoice"));
    const auto submits = [](const LogCapture& logs) {
        return logs.withPrefix(QString::fromUtf8("[Tracker] ✉️: search_field_submit")).size();
    };
    // Closed during the first pause, and while the query runs or waits to be shown.
    for (const bool closedWhileTheQueryRuns : {false, true}) {
        SCOPED_TRACE(closedWhileTheQueryRuns ? "closed while the query runs" : "closed during the pause");
        auto view = openPanel();
        SearchResultsView* panel = view->searchResultsView();
        LogCapture logs;
        panel->field()->setText(QStringLiteral("invoice"));
        panel->submitSearch();
        if (closedWhileTheQueryRuns) {
            // After the pause: the query has started, and its results are a pause away.
            ASSERT_TRUE(waitForEarlierTimers(SearchResultsView::kSearchDelayMs));
        }
        // Clearing the model's results closes the panel, and the view drops it at once.
        f.model->setSearchResults(std::nullopt);
        EXPECT_EQ(view->searchResultsView(), nullptr);
        // The count for the interrupted query must still arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return submits(logs) >= 1; }, 30000));

        // A query submitted now has its results two pauses later, after anything left of the
        // first: a second count of that one would come before them.
        view.reset();
        view = openPanel();
        SearchResultsView* again = view->searchResultsView();
        again->field()->setText(QStringLiteral("invoice"));
        again->submitSearch();
        ASSERT_TRUE(waitForResults(*again));
        // Exactly two: one for each query, none repeated for the interrupted one.
        EXPECT_EQ(submits(logs), 2);
        view.reset();
        // Leaves the results closed for the next round.
        f.model->setSearchResults(std::nullopt);
    }
}

TEST_F(SearchPanelTest, EscapeClosesThePanelThenLeavesAZoomedScreenshot)
{
    f.writeShots(f.today(), {0, 1});
    auto view = openPanel();
    // Activates the window so the field can take focus and receive the keys.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_NE(view->searchResultsView(), nullptr);
    view->searchResultsView()->field()->setFocus();
    QTest::keyClick(view->searchResultsView()->field(), Qt::Key_Escape);
    // The model drops the results at once; the panel widget goes only after the event loop runs.
    EXPECT_FALSE(f.model->searchResults());
    QTest::qWait(20);
    ASSERT_EQ(view->searchResultsView(), nullptr);

    ScreenshotViewer* viewer = view->screenshotArea()->viewer();
    // Zoomed to 3 and moved; Escape with the panel closed must bring back scale 1 and a zero
    // offset.
    viewer->setZoomState(3.0, QPointF(40, 20));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->scale() == 1.0; }, 2000));
    EXPECT_EQ(viewer->currentScale(), 1.0);
    EXPECT_EQ(viewer->currentOffset(), QPointF());
}

TEST_F(SearchPanelTest, ACardClickClosesThePanelAndJumpsToTheHitWithItsBoxes)
{
    const QStringList shots = writeIndexedShots(day, {0, 1, 20}, QStringLiteral("Invoice 42"));
    auto view = openPanel();
    SearchResultsView* panel = view->searchResultsView();
    panel->field()->setText(QStringLiteral("invoice"));
    panel->submitSearch();
    ASSERT_TRUE(waitForResults(*panel));
    const QList<SearchResultCard*> cards = panel->cards();
    // Minutes 0 and 1 share a card and minute 20 has its own.
    ASSERT_EQ(cards.size(), 2);

    QSignalSpy highlighted(&view->searchHitJump(), &SearchHitJump::highlighted);
    QTest::mouseClick(cards[0], Qt::LeftButton);
    EXPECT_FALSE(f.model->searchResults()) << "the panel closes";
    ASSERT_TRUE(highlighted.wait(5000));
    EXPECT_EQ(view->selectedDate().date(), day);
    EXPECT_EQ(f.model->selectedImagePath(), shots[0]) << "the run's first hit";
    // The full-image "Inbox" line does not hold the term and adds no box.
    EXPECT_EQ(view->imageOverlays(), QList<OverlayRect>{OverlayRect::from(kBox)}) << "lines holding the text, any case";
    // The screenshot area draws the same boxes the view holds.
    EXPECT_EQ(view->screenshotArea()->imageOverlays(), view->imageOverlays());

    f.model->setSelectedImageIndex(2);
    EXPECT_TRUE(view->imageOverlays().isEmpty()) << "boxes go with the selection";
}

TEST_F(SearchPanelTest, BoxesAreFoundOffTheUiThreadAndDroppedWhenTheSelectionMoved)
{
    const QStringList shots = writeIndexedShots(day, {0, 1, 20}, QStringLiteral("Invoice"));
    auto view = f.makeView();
    view->show();
    // Held until the selection has moved on. On the window's thread nothing could let it go,
    // so there it ends on its own after a while.
    std::atomic<bool> release = false;
    std::atomic<bool> recognising = false;
    std::atomic<bool> onWindowThread = false;
    QThread* const windowThread = QThread::currentThread();
    // Runs inside recognition: records whether it is on the window's thread, then blocks until
    // released, for at most 10 s.
    f.fake.textRecognizer.setHook([&] {
        onWindowThread = QThread::currentThread() == windowThread;
        recognising = true;
        QDeadlineTimer deadline(10000);
        while (!release && !deadline.hasExpired())
            QThread::msleep(5);
    });
    // The jump selects the screenshot at once and starts recognising it for "invoice".
    view->jumpToSearchHit(relative(shots[1]), QStringLiteral("invoice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognising.load(); }, 30000));
    EXPECT_FALSE(onWindowThread) << "the window waits while the screenshot is recognised";
    EXPECT_EQ(f.model->selectedImagePath(), shots[1]);
    // Moves the selection while recognition is still held, then lets it finish.
    f.model->setSelectedImageIndex(2);
    release = true;
    // The worker hands the boxes to the window's thread before it ends.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    // Delivers what the worker posted, so the view has handled the boxes before they are checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(view->imageOverlays().isEmpty()) << "boxes of a screenshot no longer selected";
    // Removes the hook so later tests are not held.
    f.fake.textRecognizer.setHook({});
}

TEST_F(SearchPanelTest, AJumpToADayWithoutScreenshotsSelectsNothingAndDrawsNothing)
{
    writeIndexedShots(day, {0}, QStringLiteral("Invoice"));
    auto view = f.makeView();
    view->show();
    LogCapture logs;
    QSignalSpy highlighted(&view->searchHitJump(), &SearchHitJump::highlighted);
    // A hit under 2025/01/10, a day with no screenshot files.
    view->jumpToSearchHit(QStringLiteral("2025/01/10/09/1736496000.jpeg"), QStringLiteral("invoice"));
    ASSERT_TRUE(highlighted.wait(30000));
    // The timeline still moves to that day, but selects no image, draws no box and never asks the
    // recognizer.
    EXPECT_EQ(view->selectedDate().date(), QDate(2025, 1, 10));
    EXPECT_FALSE(f.model->selectedImagePath());
    EXPECT_TRUE(view->imageOverlays().isEmpty());
    EXPECT_TRUE(f.fake.textRecognizer.requests().empty());
}

TEST_F(SearchPanelTest, TheToolbarsSearchButtonOpensThePanelAndTheCloseButtonClosesIt)
{
    auto view = f.makeView();
    view->resize(1200, 800);
    view->show();
    ASSERT_NE(view->topToolbar(), nullptr);
    QTest::mouseClick(view->topToolbar()->searchButton(), Qt::LeftButton);
    ASSERT_NE(view->searchResultsView(), nullptr);
    EXPECT_TRUE(view->searchResultsView()->isVisible());
    SearchResultsView* panel = view->searchResultsView();
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(f.model->searchResults());
    // The panel widget is removed once the event loop has run.
    QTest::qWait(50);
    EXPECT_EQ(view->searchResultsView(), nullptr);
}

TEST_F(SearchPanelTest, AWindowOpenedWhileTheResultsAreOpenShowsThePanelAndTheNoticeClosesIt)
{
    // The window closed with the panel open: the next opening finds the results still there.
    {
        // The block ends with the panel open, destroying the window but not the model's results.
        auto first = openPanel();
        ASSERT_NE(first->searchResultsView(), nullptr);
    }
    ASSERT_TRUE(f.model->searchResults());
    auto view = f.makeView();
    view->resize(1200, 800);
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_NE(view->searchResultsView(), nullptr) << "the search would be unreachable until a restart";
    EXPECT_TRUE(view->searchResultsView()->isVisible());
    // The panel covers the whole window and the search field takes focus.
    EXPECT_EQ(view->searchResultsView()->geometry(), view->rect());
    EXPECT_TRUE(view->searchResultsView()->field()->hasFocus());

    // The custom data folder goes missing while the panel is open: the notice replaces it all.
    Settings::shared().setValue(kRootPathKey, QDir::homePath() + "/unplugged-disk");
    f.engine->takeScreenshot();
    ASSERT_EQ(view->currentState(), MainAppView::ContentState::directoryMissing);
    EXPECT_FALSE(f.model->searchResults());
    // Right away the panel may still exist, hidden; after the event loop it is gone and the notice
    // shows.
    EXPECT_TRUE(view->searchResultsView() == nullptr || !view->searchResultsView()->isVisible());
    QTest::qWait(20);
    EXPECT_EQ(view->searchResultsView(), nullptr);
    EXPECT_TRUE(view->directoryIsMissingView()->isVisible());
}
}

namespace {
// Renders the panel with the hits of a demo history into <build>/tests/screens/ for a person
// to look at, at scales 1 and 2.
TEST(SearchPanelGrabTest, PanelWithTheHitsOfADemoHistory)
{
    MainViewFixture f;
    // Three days ending yesterday, one screenshot every 300 s, notes off.
    DemoHistoryOptions options;
    options.days = 3;
    options.lastDay = f.today().addDays(-1);
    options.intervalSeconds = 300;
    options.withNotes = false;
    QString error;
    // The history is on disk before the fixture starts.
    ASSERT_TRUE(generateDemoHistory(rootPath(), options, &error)) << error.toStdString();
    f.start();
    auto view = f.makeView();
    view->resize(1280, 800);
    view->show();
    view->openSearchPanel();
    SearchResultsView* panel = view->searchResultsView();
    panel->field()->setText(QStringLiteral("sync"));
    // The spy is made before submitting, so no emission can be missed.
    QSignalSpy shown(panel, &SearchResultsView::searchResultsShown);
    panel->submitSearch();
    ASSERT_TRUE(shown.wait(15000));
    ASSERT_FALSE(panel->groupedResults().isEmpty());

    // Cards decode when first painted: paint, then wait for the decodes.
    (void)view->grab();
    QElapsedTimer waited;
    waited.start();
    // Counts cards that hold a decoded image and are at least partly visible; the loop below waits
    // up to 10 s for three.
    auto loaded = [&] {
        int count = 0;
        for (SearchResultCard* card : panel->cards())
            count += card->hasImage() && !card->visibleRegion().isEmpty() ? 1 : 0;
        return count;
    };
    while (loaded() < 3 && waited.elapsed() < 10000)
        QTest::qWait(50);
    EXPECT_GE(loaded(), 3);
    // A short wait for any last repaint before rendering.
    QTest::qWait(50);

    const QString folder = QCoreApplication::applicationDirPath() + "/screens";
    QDir().mkpath(folder);
    for (const int scale : {1, 2}) {
        // At scale 2 the pixmap has twice the pixels with a matching device pixel ratio, so the
        // view renders at its logical size in finer detail.
        QPixmap picture(view->size() * scale);
        picture.setDevicePixelRatio(scale);
        view->render(&picture);
        // Saved as search-panel-x1.png and search-panel-x2.png in the screens folder beside the
        // test binary.
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/search-panel-x%1.png").arg(scale)));
    }
}
}

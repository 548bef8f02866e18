// The search panel's cards as they lie in their rows: whole, caption included, whatever the
// proportions of the screens they show and the scale of the display.

#include "capture/SearchManager.h"
#include "support/ChildRun.h"
#include "support/MainViewFixture.h"
#include "timeline/MainAppView.h"
#include "timeline/SearchResultsView.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
// 4:3, 16:10 (twice), 16:9, 21:9 and 32:9 captures.
const QList<QSize> kCaptureSizes{{1600, 1200}, {1600, 1000}, {1920, 1200}, {1920, 1080}, {2560, 1080}, {5120, 1440}};

class SearchResultCardTest : public ::testing::Test {
public:
    void SetUp() override { f.start(); }

    // Screenshots of one past day, two minutes apart (a card each), all found by "invoice".
    void writeIndexedShots(const QList<QSize>& sizes)
    {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            for (const QString& path : f.writeShots(day, {int(2 * i)}, sizes[i]))
                f.model->sm().addRecord(QUrl::fromLocalFile(path), QStringLiteral("invoice"));
        }
    }

    std::unique_ptr<MainAppView> showResults(const QString& text)
    {
        auto view = f.makeView();
        view->resize(1200, 700);
        view->show();
        view->openSearchPanel();
        SearchResultsView* panel = view->searchResultsView();
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return view;
        panel->field()->setText(text);
        QSignalSpy shown(panel, &SearchResultsView::searchResultsShown);
        panel->submitSearch();
        EXPECT_TRUE(shown.wait(10000));
        return view;
    }

    static QScrollArea* rowOf(QWidget* card)
    {
        for (QWidget* w = card->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w))
                return area;
        }
        return nullptr;
    }

    static QList<QScrollBar*> visibleScrollBars(QWidget& window)
    {
        QList<QScrollBar*> shown;
        for (QScrollBar* bar : window.findChildren<QScrollBar*>()) {
            if (bar->isVisible())
                shown << bar;
        }
        return shown;
    }

    MainViewFixture f;
    const QDate day{2025, 1, 28};
};

// Every card is shown at the height of the card frame, in its capture's proportions, and lies
// wholly inside the part of its row that shows, also once the row has to scroll sideways.
void expectCardsFitTheirRow(SearchResultsView& panel)
{
    const QList<SearchResultCard*> cards = panel.cards();
    ASSERT_EQ(cards.size(), kCaptureSizes.size());
    QScrollArea* row = nullptr;
    for (SearchResultCard* card : cards) {
        row = SearchResultCardTest::rowOf(card);
        ASSERT_NE(row, nullptr);
        // Cards decode once painted: bring each into view.
        row->ensureWidgetVisible(card);
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->hasImage(); }, 10000)) << card->imagePath().toStdString();
    }
    ASSERT_TRUE(row->horizontalScrollBar()->isVisible()) << "the row is wider than the panel and scrolls sideways";
    const int frame = SearchResultsView::kCardMaxHeight;
    const auto fits = [&](SearchResultCard* card) {
        const QRect shown(card->mapTo(row->viewport(), QPoint(0, 0)), card->size());
        return shown.top() >= 0 && shown.bottom() < row->viewport()->height();
    };
    for (qsizetype i = 0; i < cards.size(); ++i) {
        SearchResultCard* card = cards[i];
        const QSize capture = kCaptureSizes[i];
        const int width = qRound(double(capture.width()) * frame / capture.height());
        const std::string what = std::to_string(capture.width()) + "x" + std::to_string(capture.height()) + " at scale "
            + std::to_string(card->devicePixelRatioF());
        // The layout follows a decoded image on its next pass.
        QTest::qWaitFor([&] { return qAbs(card->width() - 8 - width) <= 1 && fits(card); }, 2000);
        EXPECT_LE(qAbs(card->width() - 8 - width), 1) << what;
        EXPECT_EQ(card->height() - 8, frame) << what;
        EXPECT_TRUE(fits(card)) << what << ": the card overflows its row and its caption strip is cut";
    }
    row->horizontalScrollBar()->setValue(row->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fits(cards.first())) << "scrolled sideways";
}
}

TEST_F(SearchResultCardTest, CardsFitTheirRowAtEveryAspectRatio)
{
    writeIndexedShots(kCaptureSizes);
    auto view = showResults(QStringLiteral("invoice"));
    ASSERT_NE(view->searchResultsView(), nullptr);
    expectCardsFitTheirRow(*view->searchResultsView());
}

// The same cards on a display at twice the scale, in a copy of this binary started with it.
TEST_F(SearchResultCardTest, CardsFitTheirRowAtTwiceTheScale)
{
    if (ChildRun::isChild()) {
        ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0);
        writeIndexedShots(kCaptureSizes);
        auto view = showResults(QStringLiteral("invoice"));
        ASSERT_NE(view->searchResultsView(), nullptr);
        expectCardsFitTheirRow(*view->searchResultsView());
        return;
    }
    ChildRun::runCurrentTestWith({{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
}

// Scroll bars show only where something scrolls: none on the main screen, none beside a
// panel whose one row fits.
TEST_F(SearchResultCardTest, NoScrollBarShowsWhereNothingScrolls)
{
    f.writeShots(f.today(), {0, 1, 2}, QSize(1600, 1000));
    writeIndexedShots({QSize(1600, 1000), QSize(1920, 1200)});
    auto view = f.makeView();
    view->resize(1200, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleScrollBars(*view).isEmpty()) << "main screen";

    view->openSearchPanel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleScrollBars(*view).isEmpty()) << "prompt";
    view.reset();

    view = showResults(QStringLiteral("invoice"));
    SearchResultsView* panel = view->searchResultsView();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->cards().size(), 2);
    for (SearchResultCard* card : panel->cards())
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->hasImage(); }, 10000));
    QCoreApplication::processEvents();
    for (QScrollBar* bar : visibleScrollBars(*view))
        ADD_FAILURE() << (bar->orientation() == Qt::Vertical ? "vertical" : "horizontal") << " scroll bar of range "
                      << bar->minimum() << ".." << bar->maximum();
}

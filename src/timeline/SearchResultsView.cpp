/*
 * Builds the search panel as a stack of three pages (status, results and prompt), and
 * updateContent picks one from m_statusText and m_groupedResults. Return calls submitSearch, which
 * shows the status at once and calls performSearch after kSearchDelayMs. performSearch reads the
 * field, runs the query and grouping on a worker, checks which days have a screenshot file, and
 * hands an Outcome back to the main thread. There, after kShowDelayMs, showSearchResults rebuilds
 * the day rows. QPointer checks at each hop let the panel be destroyed mid-query, and the
 * submission is tracked either way. Each card decodes its own screenshot on a worker the first
 * time it paints.
 */
#include "timeline/SearchResultsView.h"

#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "capture/Tracker.h"
#include "timeline/SearchResultGrouping.h"
#include "timeline/ViewModel.h"
#include "ui/ActionButton.h"
#include "ui/Material.h"
#include "ui/ScaledImageReader.h"
#include "ui/Spinner.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace {
constexpr int kDayHeaderSide = 200;
constexpr int kRowSpacing = 20;
constexpr int kCardSpacing = 4;
constexpr int kFieldHeight = 30;
constexpr int kFieldSideSpace = 200;
constexpr int kCaptionPadding = 10;
// The search field's dark backing.
const QColor kBlackish(0x1e, 0x1e, 0x1e, 0xd9);

QLabel* centredLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setOpacity(QLabel* label, qreal opacity)
{
    // Fades only the label's text: the alpha goes onto its palette's WindowText role, and the
    // other roles stay as they were.
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(opacity);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The five one-space lines the status and the prompt end with, lifting them above centre.
void addBlankLines(QVBoxLayout* column, QWidget* parent)
{
    column->addWidget(centredLabel(QStringLiteral(" \n \n \n \n "), parent));
}
}

// Built on the worker and copied into the main-thread lambdas; dayHasImage runs parallel to days,
// index for index.
struct SearchResultsView::Outcome {
    QList<SearchResultDay> days;
    QList<bool> dayHasImage;   // per day: some group's first screenshot file exists
    QString screenshotsPath;
};

SearchResultsView::SearchResultsView(ViewModel& model, OpenResult openResult, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_openResult(std::move(openResult))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTopInset, 0, 0);
    column->setSpacing(0);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(0, 0, 0, 0);
    // The field keeps 200 px free on each side and stretches over the rest.
    fieldRow->addSpacing(kFieldSideSpace);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setFixedHeight(kFieldHeight);
    m_field->setTextMargins(kCaptionPadding, 0, kCaptionPadding, 0);
    m_field->setPlaceholderText(Strings::text(QStringLiteral("placeholder.enter.searchtext")));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 8px; color: white; }")
                               .arg(kBlackish.name(QColor::HexArgb)));
    connect(m_field, &QLineEdit::returnPressed, this, &SearchResultsView::submitSearch);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addSpacing(kFieldSideSpace);
    column->addLayout(fieldRow);

    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);

    m_statusPage = new QWidget(m_content);
    {
        auto* status = new QVBoxLayout(m_statusPage);
        status->addStretch();
        // The label's text is set later by updateContent from m_statusText.
        m_statusLabel = centredLabel(QString(), m_statusPage);
        status->addWidget(m_statusLabel);
        status->addWidget(new Spinner(Spinner::ControlSize::Regular, m_statusPage), 0, Qt::AlignHCenter);
        addBlankLines(status, m_statusPage);
        status->addStretch();
    }
    m_content->addWidget(m_statusPage);

    m_resultsPage = new QScrollArea(m_content);
    m_resultsPage->setWidgetResizable(true);
    m_resultsPage->setFrameShape(QFrame::NoFrame);
    m_resultsPage->viewport()->setAutoFillBackground(false);
    m_resultsPage->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* rowsHolder = new QWidget;
    rowsHolder->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(rowsHolder);
    // Top alignment keeps a few day rows at the top instead of spreading them over the page's
    // height.
    m_rows->setAlignment(Qt::AlignTop);
    m_resultsPage->setWidget(rowsHolder);
    m_content->addWidget(m_resultsPage);

    m_promptPage = new QWidget(m_content);
    {
        auto* prompt = new QVBoxLayout(m_promptPage);
        prompt->addStretch();
        auto* symbol = new QLabel(m_promptPage);
        QColor symbolColor = palette().color(QPalette::WindowText);
        symbolColor.setAlphaF(0.2);
        symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), 160, symbolColor, devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        prompt->addWidget(symbol);
        auto* text = centredLabel(Strings::text(kPromptKey), m_promptPage);
        setOpacity(text, 0.4);
        prompt->addWidget(text);
        addBlankLines(prompt, m_promptPage);
        prompt->addStretch();
    }
    m_content->addWidget(m_promptPage);

    // The close button is parented to the panel but kept out of the column; paintEvent places it
    // at the top right.
    auto* close = new ActionButton(std::nullopt, QStringLiteral("xmark"), QString(), [this] { closeSearchResults(); },
                                   QStringLiteral("tooltip.close"), this);
    m_closeButton = close;
    // With neither a status nor any results yet, this shows the prompt page.
    updateContent();
}

SearchResultsView::~SearchResultsView() = default;

QList<SearchResultCard*> SearchResultsView::cards() const
{
    // findChildren searches recursively through each day row's strip, so cards hidden after a
    // failed decode are listed too.
    return m_resultsPage->widget()->findChildren<SearchResultCard*>();
}

QWidget* SearchResultsView::resultsContent() const
{
    return m_resultsPage;
}

QWidget* SearchResultsView::shownContent() const
{
    return m_content->currentWidget();
}

void SearchResultsView::updateContent()
{
    // Status wins over results, so the previous query's results stay hidden while a new query
    // runs.
    if (m_statusText) {
        m_statusLabel->setText(*m_statusText);
        m_content->setCurrentWidget(m_statusPage);
    } else if (!m_groupedResults.isEmpty()) {
        m_content->setCurrentWidget(m_resultsPage);
    } else {
        // Also after a query that found nothing, or failed: the prompt again.
        m_content->setCurrentWidget(m_promptPage);
    }
}

void SearchResultsView::submitSearch()
{
    // An empty field does nothing: no status, no query and no tracking.
    if (m_field->text().isEmpty())
        return;
    m_statusText = kSearchingText;
    updateContent();
    // A query runs its course also when the panel closes meanwhile: its results then go
    // nowhere, but it still counts as submitted.
    QPointer<SearchResultsView> self(this);
    // The timer belongs to qApp, not the panel, so it fires even after the panel is gone. In that
    // case only the tracking runs, after the same kShowDelayMs pause that the shown path waits.
    QTimer::singleShot(kSearchDelayMs, qApp, [self] {
        if (self)
            self->performSearch();
        else
            QTimer::singleShot(kShowDelayMs, qApp, &SearchResultsView::trackSubmission);
    });
}

void SearchResultsView::trackSubmission()
{
    // Static so it can be called when no panel is left to call it on.
    Tracker::shared().track(QStringLiteral("search_field_submit"));
}

void SearchResultsView::performSearch()
{
    // The field is read here, on the main thread, when the pause is over. A field emptied in
    // the meantime would otherwise match every screenshot of the history.
    const QString text = m_field->text();
    if (text.isEmpty()) {
        // Clearing the status falls back to the earlier results, or to the prompt when there are
        // none.
        m_statusText.reset();
        updateContent();
        return;
    }
    QPointer<SearchResultsView> self(this);
    // The worker's copy of this shared_ptr keeps the search manager alive for the whole query.
    std::shared_ptr<SearchManager> sm = m_model.sharedSearchManager();
    const QString screenshots = DataFolder::screenshotsPath();
    (void)QtConcurrent::run([self, sm, text, screenshots] {
        // Only places and times come back; the texts of a query matching most of the history
        // would take gigabytes.
        QList<SearchResult> hits;
        sm->searchEach(text, std::nullopt, false, [&](SearchResult&& hit) {
            hits.push_back(std::move(hit));
            return true;
        });
        // Grouping runs on the worker too, so the main thread only receives finished sections.
        Outcome outcome{groupSearchResults(hits), {}, screenshots};
        for (const SearchResultDay& day : outcome.days) {
            bool hasImage = false;
            for (const MatchGroup& group : day.matchGroups) {
                // Only each group's first screenshot is checked, as that is the one a card shows.
                // One existing file marks the day and ends its loop; a day without any gets no row
                // in rebuildRows.
                if (!group.results.isEmpty() && QFileInfo::exists(screenshots + QLatin1Char('/') + group.results.first().imagepath)) {
                    hasImage = true;
                    break;
                }
            }
            outcome.dayHasImage << hasImage;
        }
        // Queued through qApp, so the lambda runs on the main thread's event loop, the only place
        // where the panel can be deleted and the QPointer is read.
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome = std::move(outcome)] {
                // A second pause comes before showing; self is checked when it ends, since the
                // panel may close during it.
                QTimer::singleShot(kShowDelayMs, qApp, [self, outcome] {
                    if (self)
                        self->showSearchResults(outcome);
                    else
                        trackSubmission();
                });
            },
            Qt::QueuedConnection);
    });
}

void SearchResultsView::showSearchResults(const Outcome& outcome)
{
    m_statusText.reset();
    // m_groupedResults takes every day, including those skipped for lack of a screenshot, so
    // updateContent shows the results page whenever any day has hits.
    m_groupedResults = outcome.days;
    rebuildRows(outcome);
    updateContent();
    trackSubmission();
    emit searchResultsShown();
}

void SearchResultsView::rebuildRows(const Outcome& outcome)
{
    // takeAt(0) until null empties the column. Deleting each row widget also deletes its cards,
    // whose pending decode lambdas then find their QPointer null.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype d = 0; d < outcome.days.size(); ++d) {
        // value(d) gives false for an index past the end of dayHasImage.
        if (!outcome.dayHasImage.value(d))
            continue;
        const SearchResultDay& day = outcome.days[d];
        auto* scroller = new QScrollArea;
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroller->viewport()->setAutoFillBackground(false);
        auto* strip = new QWidget;
        strip->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(30, 10, 30, 10);
        row->setSpacing(kRowSpacing);

        // A 200 px square to the left of the cards, holding the day's title and its hit count.
        auto* header = new QWidget(strip);
        header->setFixedSize(kDayHeaderSide, kDayHeaderSide);
        auto* headerColumn = new QVBoxLayout(header);
        headerColumn->setContentsMargins(0, 0, 0, 0);
        headerColumn->addStretch();
        auto* title = centredLabel(dayTitle(day.date), header);
        // A title wider than the box goes on to a second line rather than losing its ends.
        title->setWordWrap(true);
        QFont titleFont = title->font();
        titleFont.setPixelSize(30);
        title->setFont(titleFont);
        headerColumn->addWidget(title);
        auto* count = centredLabel(Strings::format(QStringLiteral("%lld results"), {totalMatches(day)}), header);
        setOpacity(count, 0.6);
        headerColumn->addWidget(count);
        headerColumn->addStretch();
        row->addWidget(header, 0, Qt::AlignVCenter);

        for (const MatchGroup& group : day.matchGroups) {
            if (group.results.isEmpty())
                continue;
            const QString imagePath = group.results.first().imagepath;
            // The card keeps the relative imagePath for its click signal and loads from the
            // absolute path under the screenshots folder.
            auto* card = new SearchResultCard(imagePath, outcome.screenshotsPath + QLatin1Char('/') + imagePath,
                                              captionText(group), strip);
            connect(card, &SearchResultCard::clicked, this, &SearchResultsView::openSearchResult);
            row->addWidget(card, 0, Qt::AlignVCenter);
        }
        row->addStretch();
        scroller->setWidget(strip);
        // Card height, plus the row's 10 px top and bottom margins and the card's 4 px inset on
        // each side, plus the horizontal bar's height so the bar does not cover the cards: 200 +
        // 20 + 8 = 228 px plus the bar.
        scroller->setFixedHeight(kCardMaxHeight + 2 * 10 + 2 * kCardSpacing + scroller->horizontalScrollBar()->sizeHint().height());
        auto* dayRow = new QWidget;
        auto* dayColumn = new QVBoxLayout(dayRow);
        dayColumn->setContentsMargins(0, 8, 0, 8);
        dayColumn->setSpacing(8);
        dayColumn->addWidget(scroller);
        m_rows->addWidget(dayRow);
    }
}

void SearchResultsView::openSearchResult(const QString& imagePath)
{
    const QString text = m_field->text();
    // The panel goes away with the day model's results; the jump is left to the main view.
    OpenResult open = m_openResult;
    // Text and callback are copied to locals first, so the call reads none of the panel's members
    // after the model drops its results.
    m_model.setSearchResults(std::nullopt);
    if (open)
        open(imagePath, text);
}

void SearchResultsView::closeSearchResults()
{
    m_model.setSearchResults(std::nullopt);
}

QString SearchResultsView::timeRangeText(const MatchGroup& group)
{
    const QString start = QLocale().toString(group.startTime.toLocalTime(), QStringLiteral("HH:mm"));
    // One hit shows its start only. More hits show start and end joined by an en dash, e.g.
    // 09:05–09:40, both in local time.
    if (group.results.size() == 1)
        return start;
    return start + QChar(0x2013) + QLocale().toString(group.endTime.toLocalTime(), QStringLiteral("HH:mm"));
}

QString SearchResultsView::captionText(const MatchGroup& group)
{
    // One hit gives "1 match at 09:05" and three give "3 matches at 09:05–09:06"; the suffix "es"
    // is used from 2 up.
    const qint64 count = group.results.size();
    return Strings::format(QStringLiteral("%lld match%@ at %@"),
                           {count, count < 2 ? QString() : QStringLiteral("es"), timeRangeText(group)});
}

qint64 SearchResultsView::totalMatches(const SearchResultDay& day)
{
    qint64 total = 0;
    // Sums the hits of all groups, including groups whose card is later hidden.
    for (const MatchGroup& group : day.matchGroups)
        total += group.results.size();
    return total;
}

void SearchResultsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Material::paint(painter, QRectF(rect()), palette());
    // The close button sits outside any layout, so each paint sets it to its size hint, 20 px from
    // the right edge and kTopInset from the top.
    const QSize button = m_closeButton->sizeHint();
    m_closeButton->setGeometry(width() - 20 - button.width(), kTopInset, button.width(), button.height());
}

SearchResultCard::SearchResultCard(const QString& imagePath, const QString& filePath, const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_imagePath(imagePath)
    , m_filePath(filePath)
    , m_caption(caption)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SearchResultCard::sizeHint() const
{
    // Before the decode, the card claims a 16:9 box: 208 px high and 208*16/9 = 369 px wide after
    // integer division.
    const int side = SearchResultsView::kCardMaxHeight + 2 * kCardSpacing;
    if (m_image.isNull())
        return QSize(side * 16 / 9, side);
    // The file's own proportions fitted to the card's height, not the decoded image's size: a
    // decode close to the shown size is handed back unscaled and may be a quarter larger than
    // it (a 1600x1000 capture comes back 400x250), which would overflow the row.
    const QSize shown = ScaledImageReader::fittedSize(ScaledImageReader::sourceSize(m_image),
                                                      QSize(std::numeric_limits<int>::max() / 2, SearchResultsView::kCardMaxHeight));
    return shown + QSize(2 * kCardSpacing, 2 * kCardSpacing);
}

void SearchResultCard::requestImage()
{
    // Decoded the first time the card is painted, so only cards scrolled into view cost a decode.
    m_requested = true;
    const qreal ratio = devicePixelRatioF();
    // The width is left practically open, and only the height is capped, at 200 logical px in
    // device pixels (400 px at a ratio of 2). Setting the ratio on the image makes it draw at 200
    // logical px.
    const QSize bounds(qRound(10000 * ratio), qRound(SearchResultsView::kCardMaxHeight * ratio));
    QPointer<SearchResultCard> self(this);
    (void)QtConcurrent::run([self, path = m_filePath, bounds, ratio] {
        QImage image = ScaledImageReader::read(path, bounds);
        image.setDevicePixelRatio(ratio);
        QMetaObject::invokeMethod(
            qApp,
            [self, image] {
                // A rebuild may have deleted the card while it was decoding.
                if (!self)
                    return;
                if (image.isNull()) {
                    // An unreadable file hides the card rather than leaving a grey box in the row.
                    self->hide();
                    return;
                }
                self->m_image = image;
                // updateGeometry makes the row take the real proportions from sizeHint in place of
                // the 16:9 placeholder.
                self->updateGeometry();
                self->update();
                emit self->imageLoaded();
            },
            Qt::QueuedConnection);
    });
}

void SearchResultCard::paintEvent(QPaintEvent*)
{
    // m_requested is set at once, so later paints during the decode start no second one.
    if (!m_requested)
        requestImage();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 4 px inset leaves room for the shadow, which is drawn 2 px lower before the clip is set.
    const QRectF frame = QRectF(rect()).adjusted(kCardSpacing, kCardSpacing, -kCardSpacing, -kCardSpacing);
    // A soft shadow under the card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 51));
    painter.drawRoundedRect(frame.translated(0, 2), 6, 6);
    QPainterPath clip;
    clip.addRoundedRect(frame, 6, 6);
    painter.setClipPath(clip);
    if (!m_image.isNull())
        painter.drawImage(frame, m_image);
    else
        painter.fillRect(frame, palette().color(QPalette::Mid));
    const QFontMetrics metrics(font());
    // The caption strip is one text line plus 10 px of padding above and below, anchored to the
    // frame's bottom and clipped to its rounded corners.
    const QRectF strip(frame.left(), frame.bottom() - metrics.height() - 2 * kCaptionPadding, frame.width(),
                       metrics.height() + 2 * kCaptionPadding);
    painter.fillRect(strip, Material::fillColor(palette()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(strip.adjusted(kCaptionPadding, 0, -kCaptionPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
}

void SearchResultCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only when the button is released inside the card, so a press dragged out of
    // it opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_imagePath);
}

#pragma once

#include "timeline/SearchResultDay.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SearchResultCard;
class ViewModel;

// The search panel laid over the main screen while the day model's search results are
// present: a field, the status of a query under way, and the hits of the last query as one
// row per day (newest first) of cards, one per run of hits at most 60 s apart.
//
// Return starts a query after a fixed pause; it runs on a worker with a connection of its own
// and only the hits' places and times (never their texts) come back, already grouped, so the
// window stays responsive over a history of millions of screenshots.
class SearchResultsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 1000;
    static constexpr int kShowDelayMs = 1000;
    static constexpr int kTopInset = 20;
    static constexpr int kCardMaxHeight = 200;
    static inline const QString kSearchingText = QStringLiteral("Searching...");
    static inline const QString kPromptKey = QStringLiteral("Search your history");

    // Called for a card's click after the panel closed: the hit's path below the screenshots
    // folder and the searched text.
    using OpenResult = std::function<void(const QString& imagePath, const QString& searchText)>;

    SearchResultsView(ViewModel& model, OpenResult openResult, QWidget* parent = nullptr);
    ~SearchResultsView() override;

    QLineEdit* field() const { return m_field; }
    std::optional<QString> statusText() const { return m_statusText; }
    const QList<SearchResultDay>& groupedResults() const { return m_groupedResults; }
    // The cards shown, in order (top row first).
    QList<SearchResultCard*> cards() const;
    QWidget* closeButton() const { return m_closeButton; }
    // Which of status, results or prompt is shown.
    QWidget* shownContent() const;
    QWidget* statusContent() const { return m_statusPage; }
    QWidget* resultsContent() const;
    QWidget* promptContent() const { return m_promptPage; }
    // What a query that found nothing shows.

    void submitSearch();
    void openSearchResult(const QString& imagePath);
    void closeSearchResults();

    // "%lld match%@ at %@" of a group and "%lld results" of a day.
    static QString captionText(const MatchGroup& group);
    static QString timeRangeText(const MatchGroup& group);
    static qint64 totalMatches(const SearchResultDay& day);

signals:
    // After a query's results were shown (none found included).
    void searchResultsShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Outcome;
    void performSearch();
    void showSearchResults(const Outcome& outcome);
    void rebuildRows(const Outcome& outcome);
    void updateContent();
    static void trackSubmission();

    ViewModel& m_model;
    OpenResult m_openResult;
    QLineEdit* m_field;
    QWidget* m_closeButton;
    QStackedWidget* m_content;
    QWidget* m_statusPage;
    QLabel* m_statusLabel;
    QScrollArea* m_resultsPage;
    QVBoxLayout* m_rows;
    QWidget* m_promptPage;
    std::optional<QString> m_statusText;
    QList<SearchResultDay> m_groupedResults;
};

// One card: the run's first screenshot, decoded small on a worker once the card is painted,
// under a caption strip. Hidden when that file cannot be read.
class SearchResultCard : public QWidget {
    Q_OBJECT
public:
    SearchResultCard(const QString& imagePath, const QString& filePath, const QString& caption, QWidget* parent = nullptr);

    QString imagePath() const { return m_imagePath; }
    QString caption() const { return m_caption; }
    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override;

signals:
    void clicked(const QString& imagePath);
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void requestImage();

    QString m_imagePath;
    QString m_filePath;
    QString m_caption;
    QImage m_image;
    bool m_requested = false;
};

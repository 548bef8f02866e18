#pragma once

#include "capture/OverlayRect.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class ViewModel;

// The main view's turn to a search hit: the hit's day at once, its screenshot 0.1 s later and,
// 0.1 s after that, boxes around the recognised lines holding the searched text. The boxes come
// from recognising the screenshot again on a worker; they are dropped when the selection moved
// on meanwhile.
class SearchHitJump : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepDelayMs = 100;

    struct Hooks {
        // Shows a day in the date pill (and so reloads it through the date change).
        std::function<void(const QDateTime& day)> showDay;
        std::function<void(const QList<OverlayRect>& overlays)> setOverlays;
    };

    SearchHitJump(ViewModel& model, Hooks hooks, QObject* parent = nullptr);

    // `imagePath` is the hit's path below the screenshots folder ("yyyy/MM/dd/HH/<epoch>.jpeg").
    void jump(const QString& imagePath, const QString& searchText);

    std::optional<QString> searchStringToHighlight() const { return m_searchStringToHighlight; }

signals:
    // After the boxes of a jump were set (none found, or no screenshot to look in, included).
    void highlighted();

private:
    void selectLookedUpImage(const QString& imagePath, const QDateTime& day);
    void selectInShownDay(const QString& imagePath);
    void highlightSearchString(const QString& text);
    void applyHighlightRects(const QList<QRectF>& rects);

    ViewModel& m_model;
    Hooks m_hooks;
    std::optional<QString> m_searchStringToHighlight;
    // Moves with every selection and every jump: boxes of an older one are stale.
    quint64 m_selectionGeneration = 0;
};

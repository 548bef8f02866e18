/*
 * Moves the timeline to a search hit in timed steps. jump shows the hit's day; after a delay the
 * date is selected and reloaded, then the screenshot whose timestamp matches the file name is
 * chosen; after another delay the search manager is asked for text boxes, which go to the
 * setOverlays hook. m_selectionGeneration counts selection changes, both from the model's signal
 * and from each jump, so boxes found for a screenshot that is no longer selected are dropped. The
 * search text carries from jump to the last step and is reset once boxes are applied.
 */
#include "timeline/SearchHitJump.h"

#include "capture/DataFolder.h"
#include "capture/DateHelpers.h"
#include "capture/SearchManager.h"
#include "core/KRLogger.h"
#include "timeline/ViewModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[MainAppView] ") + message);
}

QString number(double value)
{
    // Seventeen significant digits print every double in full.
    return QString::number(value, 'g', 17);
}

QString describe(const QList<QRectF>& rects)
{
    QStringList parts;
    for (const QRectF& r : rects)
        parts << QStringLiteral("(%1, %2, %3, %4)").arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
    // Produces "[(x, y, w, h), ...]", or "[]" for an empty list.
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString describe(const QList<OverlayRect>& overlays)
{
    QStringList parts;
    for (const OverlayRect& o : overlays)
        parts << QStringLiteral("OverlayRect(x: %1, y: %2, w: %3, h: %4)").arg(number(o.x), number(o.y), number(o.w), number(o.h));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
}

SearchHitJump::SearchHitJump(ViewModel& model, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_hooks(std::move(hooks))
{
    // Counts every selection change, including the ones this class makes itself.
    connect(&m_model, &ViewModel::selectedImageIndexChanged, this, [this] { ++m_selectionGeneration; });
}

void SearchHitJump::jump(const QString& imagePath, const QString& searchText)
{
    m_searchStringToHighlight = searchText;
    const std::optional<QDateTime> day = dateFromDayPath(imagePath.left(10));
    if (!day)
        return;
    // A new jump makes any look-up still pending from an earlier jump stale.
    ++m_selectionGeneration;
    if (m_hooks.showDay)
        m_hooks.showDay(*day);
    QTimer::singleShot(kStepDelayMs, this, [this, imagePath, day = *day] { selectLookedUpImage(imagePath, day); });
}

void SearchHitJump::selectLookedUpImage(const QString& imagePath, const QDateTime& day)
{
    m_model.setSelectedDate(day);
    // The day is read off the UI thread; the hit is selected once it is in place. A read the
    // person leaves for another day selects nothing.
    QPointer<SearchHitJump> self(this);
    // newestIndex chooses the selection while the read lands; the done callback then moves it to
    // the hit, unless this object has been destroyed.
    m_model.loadAndSortImagesInBackground(true, {.selectionFor = ViewModel::newestIndex, .done = [self, imagePath] {
                                                      if (self)
                                                          self->selectInShownDay(imagePath);
                                                  }});
}

void SearchHitJump::selectInShownDay(const QString& imagePath)
{
    // Starts at the newest screenshot, which stays selected if no timestamp matches the file name.
    m_model.setSelectedImageIndex(ViewModel::newestIndex(int(m_model.imagePaths().size())));

    // Strips ".jpeg", splits on '/' and parses the last piece as an integer; for example,
    // "day/123.jpeg" gives the pieces "day" and "123", so epoch is 123.
    const QStringList pieces = QString(imagePath).remove(QStringLiteral(".jpeg")).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool isNumber = false;
    const qint64 epoch = pieces.isEmpty() ? 0 : pieces.last().toLongLong(&isNumber);
    if (isNumber) {
        const QList<qint64> timestamps = m_model.timestamps();
        // The loop does not stop at the first match, so if several timestamps are equal, the last
        // one ends up selected.
        for (int i = 0; i < timestamps.size(); ++i) {
            if (timestamps[i] == epoch)
                m_model.setSelectedImageIndex(i);
        }
    }
    if (m_searchStringToHighlight) {
        QTimer::singleShot(kStepDelayMs, this, [this, text = *m_searchStringToHighlight] { highlightSearchString(text); });
    }
}

void SearchHitJump::highlightSearchString(const QString& text)
{
    // Empty text clears the boxes and ends the chain without a look-up.
    if (text.isEmpty()) {
        m_hooks.setOverlays({});
        emit highlighted();
        return;
    }
    // A day without screenshots has nothing to recognise.
    const std::optional<QString> path = m_model.selectedImagePath();
    if (!path) {
        emit highlighted();
        return;
    }
    // The recognition takes seconds: it runs on a worker, and its boxes count only while the
    // same screenshot is still selected.
    const quint64 generation = m_selectionGeneration;
    QPointer<SearchHitJump> self(this);
    // The worker holds a shared pointer to the search manager, keeping it alive for the whole
    // look-up.
    std::shared_ptr<SearchManager> sm = m_model.sharedSearchManager();
    const QUrl url = QUrl::fromLocalFile(*path);
    (void)QtConcurrent::run([self, generation, sm, url, text, path = *path] {
        sm->findTextBoxes(url, text, [&](const QList<QRectF>& rects) {
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, rects, path] {
                    // Boxes apply only if this object still exists, no selection change has
                    // happened since, and the same path is still selected.
                    if (self && self->m_selectionGeneration == generation && self->m_model.selectedImagePath() == path)
                        self->applyHighlightRects(rects);
                },
                Qt::QueuedConnection);
        });
    });
}

void SearchHitJump::applyHighlightRects(const QList<QRectF>& rects)
{
    log(QStringLiteral("rect: ") + describe(rects));
    QList<OverlayRect> overlays;
    for (const QRectF& r : rects)
        overlays << OverlayRect::from(r);
    m_hooks.setOverlays(overlays);
    log(QStringLiteral("imageOverlays: ") + describe(overlays));
    // Cleared once boxes are applied, so a later selectInShownDay starts no highlight until the
    // next jump.
    m_searchStringToHighlight.reset();
    emit highlighted();
}

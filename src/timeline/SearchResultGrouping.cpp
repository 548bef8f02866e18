/*
 * Turns a flat list of search hits into day sections. Hits without a usable moment are dropped and
 * the rest are sorted by time. They are then bucketed by day key, and each bucket is split into
 * match groups wherever a gap exceeds kMaxHitGapSeconds. Days come back in descending key order.
 */
#include "timeline/SearchResultGrouping.h"

#include "capture/DateHelpers.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace SearchResultGrouping {

QString dayKey(const SearchResult& hit)
{
    // SkipEmptyParts makes a trailing or doubled slash harmless, so yyyy/MM/dd/HH and
    // yyyy/MM/dd/HH/ both give yyyy/MM/dd.
    QStringList components = hit.imagedate.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() <= 1)
        return hit.imagedate;
    components.removeLast();
    return components.join(QLatin1Char('/'));
}

// A name that is no number reads as 0 here; groupSearchResults filters with hasMoment before
// relying on it.
double hitSeconds(const SearchResult& hit)
{
    bool ok = false;
    const double seconds = hit.imagetimestamp.toDouble(&ok);
    return ok ? seconds : 0.0;
}

bool hasMoment(const SearchResult& hit)
{
    // QDateTime's range in milliseconds; beyond it the conversion to an integer is undefined.
    constexpr double kMaxSeconds = 8.64e12;
    bool ok = false;
    const double seconds = hit.imagetimestamp.toDouble(&ok);
    return ok && std::isfinite(seconds) && std::abs(seconds) < kMaxSeconds;
}

}

namespace {
QDateTime momentOf(const SearchResult& hit)
{
    // In groupSearchResults only hits that passed hasMoment get here, so the millisecond product
    // fits a qint64.
    return QDateTime::fromMSecsSinceEpoch(qint64(SearchResultGrouping::hitSeconds(hit) * 1000.0));
}

MatchGroup startGroup(const SearchResult& hit)
{
    // A group starts and ends at its single hit; makeSearchResultDay moves endTime forward as hits
    // join.
    return MatchGroup{QUuid::createUuid(), momentOf(hit), momentOf(hit), {hit}};
}
}

QList<SearchResultDay> groupSearchResults(const QList<SearchResult>& hits)
{
    QList<SearchResult> sorted;
    sorted.reserve(hits.size());
    // Filtering first keeps hits whose hitSeconds would read as 0 out of the sort and out of the
    // groups.
    std::copy_if(hits.cbegin(), hits.cend(), std::back_inserter(sorted), SearchResultGrouping::hasMoment);
    std::stable_sort(sorted.begin(), sorted.end(), [](const SearchResult& a, const SearchResult& b) {
        return SearchResultGrouping::hitSeconds(a) < SearchResultGrouping::hitSeconds(b);
    });
    // The hits are bucketed after sorting, so each bucket's list is in time order, as
    // makeSearchResultDay expects.
    QMap<QString, QList<SearchResult>> buckets;
    for (const SearchResult& hit : sorted)
        buckets[SearchResultGrouping::dayKey(hit)].append(hit);

    QList<SearchResultDay> days = mapBucketsToDays(buckets);
    // QMap iterates in ascending key order; this stable sort reverses it by plain string
    // comparison.
    std::stable_sort(days.begin(), days.end(), [](const SearchResultDay& a, const SearchResultDay& b) { return a.date > b.date; });
    return days;
}

QList<SearchResultDay> mapBucketsToDays(const QMap<QString, QList<SearchResult>>& buckets)
{
    QList<SearchResultDay> days;
    days.reserve(buckets.size());
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        days.append(makeSearchResultDay(it.key(), it.value()));
    return days;
}

SearchResultDay makeSearchResultDay(const QString& key, const QList<SearchResult>& hits)
{
    SearchResultDay day{QUuid::createUuid(), key, {}};
    for (const SearchResult& hit : hits) {
        if (!day.matchGroups.isEmpty()) {
            MatchGroup& current = day.matchGroups.last();
            // The gap is measured to the group's last hit, not its first, so a group can span far
            // more than 60 s. Hits at 100, 150 and 220 s give 150−100=50 (join), then 220−150=70
            // (new group).
            if (SearchResultGrouping::hitSeconds(hit) - SearchResultGrouping::hitSeconds(current.results.last())
                <= SearchResultGrouping::kMaxHitGapSeconds) {
                current.results.append(hit);
                current.endTime = momentOf(hit);
                continue;
            }
        }
        day.matchGroups.append(startGroup(hit));
    }
    return day;
}

QString dayTitle(const QString& key)
{
    const QDateTime date = dateFromDayPath(key).value_or(QDateTime::currentDateTime());
    return QLocale().toString(date.date(), QStringLiteral("MMMM d"));
}

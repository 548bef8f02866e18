#pragma once

#include "capture/SearchResult.h"
#include "timeline/SearchResultDay.h"

#include <QList>
#include <QMap>
#include <QString>

// How the search panel arranges its hits: one section per day, newest day first, each day's
// hits split into groups wherever neighbouring hits lie more than kMaxHitGapSeconds apart.
namespace SearchResultGrouping {
inline constexpr double kMaxHitGapSeconds = 60.0;

// A hit's day: its hour folder without the hour (the whole value when it has one component).
QString dayKey(const SearchResult& hit);
// A hit's moment in epoch seconds (0 when its name gives no number).
double hitSeconds(const SearchResult& hit);
// False when the hit's name gives no moment: no number, "nan", "inf", or beyond any date.
bool hasMoment(const SearchResult& hit);
}

// Sorts the hits by time (ties keep their order), buckets them by day and returns the days
// newest first. Hits without a moment are left out.
QList<SearchResultDay> groupSearchResults(const QList<SearchResult>& hits);
// One section per bucket, in the map's order.
QList<SearchResultDay> mapBucketsToDays(const QMap<QString, QList<SearchResult>>& buckets);
// A new section for the hits of one day, given in time order.
SearchResultDay makeSearchResultDay(const QString& key, const QList<SearchResult>& hits);

// A section's title: the day's full month name and day number in the user's locale
// ("March 7"); a key that is no day folder name gives today's title.
QString dayTitle(const QString& key);

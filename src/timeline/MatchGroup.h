#pragma once

#include "capture/SearchResult.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

// Search hits close together in time, shown as one card of the search panel.
struct MatchGroup {
    QUuid id;
    QDateTime startTime;            // the first hit's moment
    QDateTime endTime;              // the last hit's moment
    QList<SearchResult> results;    // in time order, at least one
};

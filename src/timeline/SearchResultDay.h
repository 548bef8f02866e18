#pragma once

#include "timeline/MatchGroup.h"

#include <QList>
#include <QString>
#include <QUuid>

// One day of search hits, a section of the search panel.
struct SearchResultDay {
    QUuid id;                         // new at every build of the section
    QString date;                     // the hits' day folder "yyyy/MM/dd"
    QList<MatchGroup> matchGroups;    // in time order
};

#pragma once

#include "timeline/AppColorSource.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Consecutive screenshots of one application, drawn as one coloured band on the timeline.
struct ApplicationRun {
    qint64 start = 0;               // epoch seconds of the run's first shot
    qint64 end = 0;                 // epoch seconds of its last shot (start for a single shot)
    std::optional<QColor> color;    // none only for the run of a single-shot day
    QString identifier;             // bundle identifier, or one of the placeholders below

    friend bool operator==(const ApplicationRun&, const ApplicationRun&) = default;

    // A shot without a recorded application, as the shot under consideration...
    static inline const QString kNoAppIdentifier = QStringLiteral("x");
    // ...and as the next shot it is compared with, so that two such shots never match.
    static inline const QString kNoNextAppIdentifier = QStringLiteral("yx");
    // The one run of a day with a single screenshot.
    static inline const QString kSingleShotIdentifier = QStringLiteral("?");
    // Shots further apart than this never share a run.
    static constexpr qint64 kMaxGapSeconds = 120;
};

Q_DECLARE_METATYPE(ApplicationRun)

// Epoch seconds as decimal text to the bundle identifier recorded for that shot.
using NameHash = QHash<QString, QString>;

// The runs of a day's shots, in list order. A run goes on while the next shot is at most
// kMaxGapSeconds later and has the same recorded application with an equal colour; a shot
// without a recorded application always stands alone.
QList<ApplicationRun> computeBoxpairs(const QList<qint64>& timestamps, const NameHash& identifiers, const AppColorSource& colorOf);

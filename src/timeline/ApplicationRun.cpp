#include "timeline/ApplicationRun.h"

#include <vector>

namespace {
// The colour source answers the same colour for an identifier every time; asking it once per
// identifier keeps a day of thousands of shots cheap whatever the source costs.
class CachedColors {
public:
    explicit CachedColors(const AppColorSource& source)
        : m_source(source)
    {
    }

    QColor operator()(const QString& identifier)
    {
        const auto found = m_cache.constFind(identifier);
        if (found != m_cache.constEnd())
            return *found;
        const QColor color = m_source(identifier);
        m_cache.insert(identifier, color);
        return color;
    }

private:
    const AppColorSource& m_source;
    QHash<QString, QColor> m_cache;
};
}

QList<ApplicationRun> computeBoxpairs(const QList<qint64>& timestamps, const NameHash& identifiers, const AppColorSource& colorOf)
{
    const qsizetype n = timestamps.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {ApplicationRun{timestamps.first(), timestamps.first(), std::nullopt, ApplicationRun::kSingleShotIdentifier}};

    std::vector<std::optional<QString>> recorded;
    recorded.reserve(size_t(n));
    for (const qint64 t : timestamps) {
        const auto found = identifiers.constFind(QString::number(t));
        recorded.push_back(found == identifiers.constEnd() ? std::nullopt : std::optional<QString>(*found));
    }

    CachedColors color(colorOf);
    QList<ApplicationRun> runs;
    bool runOpen = false;
    qint64 runStart = 0;
    QColor runColor;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const qint64 t = timestamps[i];
        const qint64 u = timestamps[i + 1];
        const QString a = recorded[size_t(i)].value_or(ApplicationRun::kNoAppIdentifier);
        if (!runOpen) {
            runOpen = true;
            runStart = t;
            runColor = color(a);
        }
        const QColor ca = color(a);
        const QString b = recorded[size_t(i + 1)].value_or(ApplicationRun::kNoNextAppIdentifier);
        const QColor cb = color(b);
        if (u - t <= ApplicationRun::kMaxGapSeconds && cb == ca && b == a)
            continue;
        runs.append(ApplicationRun{runStart, t, runColor, a});
        runStart = u;
        runColor = cb;
    }
    runs.append(ApplicationRun{runStart, timestamps.last(), runColor,
                               recorded.back().value_or(ApplicationRun::kNoAppIdentifier)});
    return runs;
}

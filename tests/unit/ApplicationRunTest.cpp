/*
 * Checks computeBoxpairs, which splits a list of screenshot timestamps into ApplicationRuns by the
 * identifier recorded for each shot and by the gap between shots. A colour callback colours each
 * run. Identifiers are given in a NameHash keyed by the timestamp written as decimal seconds. The
 * colours and identifiers used come from TestAppColors.
 */
#include "timeline/ApplicationRun.h"

#include "support/TestAppColors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestAppColors;

namespace {

constexpr qint64 t0 = 1709799000;

// Offset in seconds from t0; nullopt means no identifier was recorded for the shot.
struct Shot {
    qint64 offset;
    std::optional<QString> identifier;
};

ApplicationRun run(qint64 startOffset, qint64 endOffset, std::optional<QColor> color, const QString& identifier)
{
    return ApplicationRun{t0 + startOffset, t0 + endOffset, color, identifier};
}

// A shot without an identifier adds only its timestamp, with no entry in the hash.
QList<ApplicationRun> runsOf(const std::vector<Shot>& shots)
{
    QList<qint64> timestamps;
    NameHash identifiers;
    for (const Shot& s : shots) {
        timestamps.append(t0 + s.offset);
        if (s.identifier)
            identifiers.insert(QString::number(t0 + s.offset), *s.identifier);
    }
    return computeBoxpairs(timestamps, identifiers, testColor);
}

// Rules the table fixes: the same identifier at most 120 s apart joins a run, while 121 s starts a
// new one. A different identifier always starts a new run, even with an equal colour. Each shot
// without an identifier is a run of its own, with orange and "x". A list of one shot gives a run
// with no colour and "?".
TEST(ApplicationRunTest, RunsFollowApplicationGapAndColour)
{
    struct Case {
        std::string name;
        std::vector<Shot> shots;
        QList<ApplicationRun> expected;
    };
    const std::vector<Case> cases{
        {"no shots", {}, {}},
        {"one shot: a run without colour", {{0, kA}}, {run(0, 0, std::nullopt, "?")}},
        {"same application 120 s apart: one run", {{0, kA}, {120, kA}}, {run(0, 120, kRed, kA)}},
        {"121 s apart: two runs", {{0, kA}, {121, kA}}, {run(0, 0, kRed, kA), run(121, 121, kRed, kA)}},
        {"two applications", {{0, kA}, {60, kB}}, {run(0, 0, kRed, kA), run(60, 60, kBlue, kB)}},
        {"equal colour, other application: two runs", {{0, kA}, {60, kSameColourAsA}},
         {run(0, 0, kRed, kA), run(60, 60, kRed, kSameColourAsA)}},
        {"a long run and a change", {{0, kA}, {60, kA}, {120, kA}, {180, kB}, {240, kB}},
         {run(0, 120, kRed, kA), run(180, 240, kBlue, kB)}},
        {"shots without application stand alone", {{0, kA}, {60, std::nullopt}, {120, std::nullopt}, {180, kA}},
         {run(0, 0, kRed, kA), run(60, 60, kOrange, "x"), run(120, 120, kOrange, "x"), run(180, 180, kRed, kA)}},
        {"the last run carries the last shot's identifier", {{0, kA}, {60, std::nullopt}},
         {run(0, 0, kRed, kA), run(60, 60, kOrange, "x")}},
        {"the first shot without application", {{0, std::nullopt}, {60, kB}, {120, kB}},
         {run(0, 0, kOrange, "x"), run(60, 120, kBlue, kB)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runsOf(c.shots), c.expected) << c.name;
}

// Shots alternate between kB and kA, 60 s apart, so each run is one shot (1000 runs). Yet the
// callback runs only twice, once per distinct identifier.
TEST(ApplicationRunTest, AsksTheColourSourceOncePerIdentifier)
{
    QList<qint64> timestamps;
    NameHash identifiers;
    for (int i = 0; i < 1000; ++i) {
        timestamps.append(t0 + 60 * i);
        identifiers.insert(QString::number(t0 + 60 * i), i % 2 ? kA : kB);
    }
    int calls = 0;
    const auto runs = computeBoxpairs(timestamps, identifiers, [&calls](const QString& id) {
        ++calls;
        return testColor(id);
    });
    EXPECT_EQ(runs.size(), 1000);
    EXPECT_EQ(calls, 2);
}

}

/*
 * Checks how groupSearchResults buckets search hits: into days, newest day first, and within a day
 * into runs ordered by time, where a gap of more than sixty seconds between neighbours starts a
 * new run. The fixture pins the time zone and locale so that local times and month names come out
 * alike on every machine, and it builds hits in the shape the text index stores them.
 */
#include "timeline/SearchResultGrouping.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <ctime>

namespace {

class SearchResultGroupingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tzset makes the C library reread TZ after the environment change; without it, local
        // times could follow the old zone and shift the hour folders and day splits below.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // A hit as the text index stores it, at a local wall-clock moment.
    static SearchResult hitAt(const QDate& day, int hour, int minute, int second = 0)
    {
        // The stored timestamp is the moment's epoch seconds as text, and the hour folder
        // (2024/03/07/09 for 09:15 on March 7) is also the imagedate that dayKey cuts down.
        const QDateTime moment(day, QTime(hour, minute, second), Qt::LocalTime);
        const QString seconds = QString::number(moment.toSecsSinceEpoch());
        const QString hourFolder = moment.toString("yyyy/MM/dd/HH");
        return SearchResult{0, seconds, hourFolder + "/" + seconds + ".jpeg", hourFolder, "text"};
    }

    // The timestamp text is the given name, for cases whose text names no moment.
    static SearchResult named(const QString& name)
    {
        return SearchResult{0, name, "1970/01/01/00/" + name + ".jpeg", "1970/01/01/00", "text"};
    }

    static QList<int> groupSizes(const SearchResultDay& day)
    {
        QList<int> sizes;
        for (const MatchGroup& g : day.matchGroups)
            sizes.append(int(g.results.size()));
        return sizes;
    }
};

const QDate kMarch7(2024, 3, 7);
const QDate kMarch8(2024, 3, 8);

// 09:15 and 10:40 are 85 minutes apart, so March 7 holds two one-hit runs, while the March 8 hit,
// though given second, comes first.
TEST_F(SearchResultGroupingTest, DaysNewestFirstWithHoursOfOneDayTogether)
{
    const QList<SearchResult> hits{hitAt(kMarch7, 9, 15), hitAt(kMarch8, 11, 0), hitAt(kMarch7, 10, 40)};
    const QList<SearchResultDay> days = groupSearchResults(hits);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].date, "2024/03/08");
    EXPECT_EQ(days[1].date, "2024/03/07");
    EXPECT_EQ(groupSizes(days[1]), (QList<int>{1, 1}));
    EXPECT_EQ(days[1].matchGroups[0].results.first().imagedate, "2024/03/07/09");
    EXPECT_EQ(days[1].matchGroups[1].results.first().imagedate, "2024/03/07/10");
    EXPECT_NE(days[0].id, days[1].id);
}

TEST_F(SearchResultGroupingTest, RunsSplitWhereNeighboursAreMoreThanSixtySecondsApart)
{
    struct Case {
        std::string name;
        QList<SearchResult> hits;
        QList<QString> dayKeys;          // newest first
        QList<QList<int>> groupSizes;    // per day
    };
    // A gap of exactly 60 s joins a run and 61 s splits it. A run may last longer than 60 s
    // (10:00:00 to 10:01:40 with two 50 s gaps), and 09:03:01, 61 s after 09:02, starts a run of
    // its own. A 40 s gap across midnight still splits, because days are bucketed first.
    const std::vector<Case> cases{
        {"60 s apart, in any input order: one run", {hitAt(kMarch7, 9, 1), hitAt(kMarch7, 9, 0), hitAt(kMarch7, 9, 2)}, {"2024/03/07"}, {{3}}},
        {"10:00:00, 10:00:50, 10:01:40: one run of 100 s", {hitAt(kMarch7, 10, 0), hitAt(kMarch7, 10, 0, 50), hitAt(kMarch7, 10, 1, 40)},
         {"2024/03/07"}, {{3}}},
        {"61 s apart: two runs", {hitAt(kMarch7, 9, 0), hitAt(kMarch7, 9, 1, 1)}, {"2024/03/07"}, {{1, 1}}},
        {"neighbours decide, not the run's start", {hitAt(kMarch7, 9, 0), hitAt(kMarch7, 9, 1), hitAt(kMarch7, 9, 2), hitAt(kMarch7, 9, 3, 1)},
         {"2024/03/07"}, {{3, 1}}},
        {"a run crossing an hour stays one", {hitAt(kMarch7, 9, 59, 40), hitAt(kMarch7, 10, 0, 20)}, {"2024/03/07"}, {{2}}},
        {"a run crossing midnight splits by day", {hitAt(kMarch7, 23, 59, 40), hitAt(kMarch8, 0, 0, 20)}, {"2024/03/08", "2024/03/07"},
         {{1}, {1}}},
        {"no hits", {}, {}, {}},
        {"hits named by no moment are left out",
         {named("nan"), hitAt(kMarch7, 9, 0), named("inf"), named("-inf"), named("abc"), named(""), named("1e300")},
         {"2024/03/07"}, {{1}}},
    };
    for (const Case& c : cases) {
        const QList<SearchResultDay> days = groupSearchResults(c.hits);
        QList<QString> keys;
        QList<QList<int>> sizes;
        for (const SearchResultDay& day : days) {
            keys.append(day.date);
            sizes.append(groupSizes(day));
        }
        EXPECT_EQ(keys, c.dayKeys) << c.name;
        EXPECT_EQ(sizes, c.groupSizes) << c.name;
    }
}

// Given newest first, the run comes back oldest first, and it spans from its first hit's timestamp
// to its last.
TEST_F(SearchResultGroupingTest, GroupsKeepTimeOrderAndTheirSpan)
{
    const SearchResult first = hitAt(kMarch7, 9, 59, 40), second = hitAt(kMarch7, 10, 0, 20);
    const QList<SearchResultDay> days = groupSearchResults({second, first});
    ASSERT_EQ(days.size(), 1);
    ASSERT_EQ(days[0].matchGroups.size(), 1);
    const MatchGroup& group = days[0].matchGroups[0];
    EXPECT_EQ(group.results, (QList<SearchResult>{first, second}));
    EXPECT_EQ(group.startTime.toSecsSinceEpoch(), first.imagetimestamp.toLongLong());
    EXPECT_EQ(group.endTime.toSecsSinceEpoch(), second.imagetimestamp.toLongLong());
    EXPECT_FALSE(group.id.isNull());
}

TEST_F(SearchResultGroupingTest, DayKeysDropTheHour)
{
    // A key with no hour part, like abc, comes back unchanged.
    EXPECT_EQ(SearchResultGrouping::dayKey(SearchResult{0, "1", "", "2024/03/07/09", ""}), "2024/03/07");
    EXPECT_EQ(SearchResultGrouping::dayKey(SearchResult{0, "1", "", "abc", ""}), "abc");
}

TEST_F(SearchResultGroupingTest, TitlesNameMonthAndDay)
{
    // Keys that name no valid date, such as month 13, fall back to today, formatted the same way
    // in the pinned US English locale.
    const QString today = QLocale().toString(QDate::currentDate(), "MMMM d");
    const std::vector<std::pair<QString, QString>> cases{
        {"2024/03/07", "March 7"},
        {"2024/12/25", "December 25"},
        {"abc", today},
        {"2024/13/01", today},
        {"", today},
    };
    for (const auto& [key, title] : cases)
        EXPECT_EQ(dayTitle(key), title) << key.toStdString();
}

}

/*
 * Checks the date and file helpers that name the capture folders and show dates, under pinned time
 * zones and locales. ZoneAndLocale sets TZ and the default QLocale for one scope and restores both
 * in its destructor, so each test leaves the process as it found it. The tests cover several
 * things: day and hour paths, parsing a day path back to a local midnight, epoch texts, day
 * comparison, the version string, folder sizes, and the root path that comes from Settings.
 */
#include "capture/DataFolder.h"
#include "capture/DateHelpers.h"
#include "capture/URLFileAttribute.h"
#include "core/Settings.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {
// Runs the test body in another time zone and locale, and puts both back.
class ZoneAndLocale {
public:
    // Saves the current TZ and default locale before changing them, so the destructor can put back
    // exactly what was there.
    ZoneAndLocale(const char* tz, const QLocale& locale)
        : m_oldTz(qgetenv("TZ"))
        , m_oldLocale(QLocale())
    {
        qputenv("TZ", tz);
        // tzset makes the C library re-read TZ; without it, local-time conversions would keep the
        // old zone.
        tzset();
        QLocale::setDefault(locale);
    }
    ~ZoneAndLocale()
    {
        // qgetenv returns an empty array when TZ was never set, so the variable is unset again
        // rather than left as an empty value, which tzset treats differently.
        if (m_oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
        QLocale::setDefault(m_oldLocale);
    }

private:
    QByteArray m_oldTz;
    QLocale m_oldLocale;
};

// Builds a wall-clock time in whatever zone ZoneAndLocale has set.
QDateTime local(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}
}

TEST(DateHelpersTest, DayPathsIgnoreTheUserLocale)
{
    // Each locale must still give the same fixed ASCII, zero-padded paths.
    for (const char* localeName : {"en_US", "ar_EG", "th_TH", "de_DE"}) {
        ZoneAndLocale env("Asia/Tokyo", QLocale(QString::fromLatin1(localeName)));
        const QDateTime date = local(2025, 3, 5, 14, 7);
        EXPECT_EQ(dayPath(date), "2025/03/05") << localeName;
        EXPECT_EQ(dayStamp(date), "2025-03-05") << localeName;
        // Hours 09 and 21 show the hour is two-digit 24-hour time, with no AM/PM from the locale.
        EXPECT_EQ(DataFolder::hourFolderName(local(2025, 2, 3, 9, 5)), "2025/02/03/09") << localeName;
        EXPECT_EQ(DataFolder::hourFolderName(local(2025, 2, 3, 21, 5)), "2025/02/03/21") << localeName;
    }
}

TEST(DateHelpersTest, HourFolderFollowsTheCurrentTimeZone)
{
    const qint64 epoch = 1738573500;   // 2025-02-03 09:05 UTC
    struct Case {
        const char* tz;
        const char* folder;
    } cases[] = {{"UTC", "2025/02/03/09"}, {"America/Los_Angeles", "2025/02/03/01"}, {"Asia/Kolkata", "2025/02/03/14"},
                 {"Pacific/Auckland", "2025/02/03/22"}, {"America/New_York", "2025/02/03/04"}};
    for (const auto& c : cases) {
        ZoneAndLocale env(c.tz, QLocale(QLocale::English));
        // The same instant lands in each zone's own local hour: Kolkata is +05:30, giving 14:35
        // and folder 14, and Auckland in February is +13, giving 22.
        EXPECT_EQ(DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(epoch)), c.folder) << c.tz;
    }
}

TEST(DateHelpersTest, DayPathRoundTrip)
{
    ZoneAndLocale env("Europe/Berlin", QLocale(QLocale::German));
    // A valid path parses to local midnight of that day.
    const auto midnight = dateFromDayPath("2025/03/05");
    ASSERT_TRUE(midnight.has_value());
    EXPECT_EQ(*midnight, local(2025, 3, 5));
    // The bad inputs cover the wrong separator, month 13, 30 February, empty text, letters, and
    // missing padding with a trailing character.
    for (const char* bad : {"2025-03-05", "2025/13/01", "2025/02/30", "", "abcd/ef/gh", "2025/3/5x"})
        EXPECT_FALSE(dateFromDayPath(QString::fromLatin1(bad)).has_value()) << bad;
    // The day of the spring change still starts at a real moment.
    EXPECT_TRUE(dateFromDayPath("2025/03/30").has_value());
}

TEST(DateHelpersTest, EpochTexts)
{
    ZoneAndLocale env("UTC", QLocale(QLocale::English, QLocale::UnitedStates));
    // Leading spaces, trailing characters and "nan" are all rejected, while a fractional value is
    // accepted.
    EXPECT_EQ(formatEpochDateTime("abc"), "Invalid epoch string");
    EXPECT_EQ(formatEpochDate(" 1741183620"), "Invalid epoch string");
    EXPECT_EQ(formatEpochDate("1741183620x"), "Invalid epoch string");
    EXPECT_EQ(formatEpochDate("nan"), "Invalid epoch string");
    EXPECT_EQ(formatEpochDateTime("1741183620"), "5 March 2025 - 14:07");
    EXPECT_EQ(formatEpochDate("1741183620.5"), "5 March 2025");
    EXPECT_EQ(formatHHmm(1741183620.0), "14:07");

    // Changing the default again is safe here, because the destructor restores the locale that was
    // saved at construction.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(formatEpochDate("1741183620"), "5 mars 2025");
}

TEST(DateHelpersTest, SameDayAndVersion)
{
    ZoneAndLocale env("America/Sao_Paulo", QLocale(QLocale::English));
    EXPECT_FALSE(isSameDay(local(2025, 3, 5, 23, 59), local(2025, 3, 6, 0, 1)));
    EXPECT_TRUE(isSameDay(local(2025, 3, 5, 0, 0), local(2025, 3, 5, 23, 59)));

    // An empty application version reads as "Unknown".
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(appVersionString(), "Unknown");
    QCoreApplication::setApplicationVersion("1.2.3");
    EXPECT_EQ(appVersionString(), "1.2.3");
}

TEST(FileHelpersTest, FolderSizeCountsEveryEntryOnce)
{
    const QString root = QDir::homePath() + "/sizes";
    QDir().mkpath(root + "/empty");
    EXPECT_EQ(folderSize(root + "/empty"), 0u);

    QDir().mkpath(root + "/two");
    for (auto [name, size] : {std::pair{"a", 100}, std::pair{"b", 50}}) {
        QFile f(root + "/two/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // Only log lines written after this capture starts are counted.
    LogCapture logs;
    EXPECT_EQ(folderSize(root + "/two"), 150u);
    EXPECT_EQ(logs.withPrefix("[URL] Error: ").size(), 2) << "each plain file's listing fails once";

    // A link back up must not loop or count the tree twice.
    ASSERT_TRUE(QFile::link(root + "/two", root + "/two/loop"));
    // The bound allows up to one block for the link entry itself on top of the 150 bytes in the
    // two files.
    const quint64 withLink = folderSize(root + "/two");
    EXPECT_LT(withLink, 150u + 4096u);
    EXPECT_GE(withLink, 150u);

    // A missing folder lists as empty, and its attribute has no size.
    EXPECT_EQ(listDirectory(root + "/missing").size(), 0);
    EXPECT_FALSE(URLFileAttribute(root + "/missing").fileSize.has_value());
    EXPECT_EQ(fileSize(root + "/two/a"), 100u);
}

TEST(DataFolderTest, RootPathFollowsTheSettingOnEveryCall)
{
    Settings& s = Settings::shared();
    // With the key unset, the root is the home folder plus QuillotData.
    EXPECT_EQ(rootPath(), QDir::homePath() + "/QuillotData");
    s.setValue(kRootPathKey, QStringLiteral("/Volumes/Disk"));
    EXPECT_EQ(rootPath(), "/Volumes/Disk/QuillotData");
    s.setValue(kRootPathKey, QStringLiteral("/Volumes/Disk/"));
    // The setting is joined as it is given, so a trailing slash shows up as a doubled slash.
    EXPECT_EQ(rootPath(), "/Volumes/Disk//QuillotData");
    s.setValue(kRootPathKey, 42);
    EXPECT_EQ(rootPath(), QDir::homePath() + "/QuillotData") << "a number is not a folder";
    s.remove(kRootPathKey);
    // After the key is removed, database paths are built under the default root again.
    EXPECT_EQ(DataFolder::databasePath(DataFolder::kNotesDatabase), QDir::homePath() + "/QuillotData/notes.sqlite");
}

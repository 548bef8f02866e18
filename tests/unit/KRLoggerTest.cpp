#include "core/KRLogger.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString supportFolder()
{
    return QDir::homePath() + "/support";
}

QString logFile()
{
    return supportFolder() + "/com.quillot.Quillot/general_logs.txt";
}
}

TEST(KRLoggerTest, LineShape)
{
    const QDateTime t(QDate(2025, 2, 3), QTime(8, 5, 9), Qt::UTC);
    EXPECT_EQ(KRLogger::formatLine(t, "[ScreenshotManager] timer fired"),
              "[KR][2025-02-03 08:05:09 +0000] [ScreenshotManager] timer fired");
    // Local times are written in UTC.
    const QDateTime berlin = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 9), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(KRLogger::formatLine(berlin, "x"), "[KR][2025-02-03 08:05:09 +0000] x");
}

TEST(KRLoggerTest, FileLoggingOffWritesNoFileButMakesTheFolder)
{
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    logger.log("hello");
    EXPECT_FALSE(logger.allowLoggingToFile());
    EXPECT_TRUE(QFileInfo(supportFolder() + "/com.quillot.Quillot").isDir());
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST(KRLoggerTest, NewFileStartsWithMarkerThenConstructionLinesInOrder)
{
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    EXPECT_FALSE(QFileInfo::exists(logFile())) << "nothing is written before the first log call";
    logger.log("first message");

    const QString text = readAll(logFile());
    ASSERT_TRUE(text.startsWith("Initializing log file[KR]["));
    const QStringList lines = text.mid(QStringLiteral("Initializing log file").size()).split('\n', Qt::SkipEmptyParts);
    const QRegularExpression shape(R"(^\[KR\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] (.*)$)");
    QStringList messages;
    for (const QString& line : lines) {
        const auto match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
        messages << match.captured(1);
    }
    const QString folder = supportFolder() + "/com.quillot.Quillot";
    EXPECT_EQ(messages, (QStringList{"New Session initialized", "Setting up logs folder (if needed)", "Allow logging (to file): true",
                                     "Checking path: " + folder, "Pat does not exist, create at: " + folder,
                                     "Directory created at: " + folder, "first message"}));
    EXPECT_EQ(QFileInfo(logFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    // The next session appends to the same file and finds the folder.
    KRLogger second(supportFolder(), KRLogger::bundleIdentifier());
    second.log("second session");
    const QString after = readAll(logFile());
    EXPECT_EQ(after.count("Initializing log file"), 1);
    EXPECT_TRUE(after.contains("Path for directory exists already at: " + folder));
    EXPECT_TRUE(after.endsWith("second session\n"));
}

TEST(KRLoggerTest, SettingReadOnceAtCreation)
{
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    logger.log("after turning it on");
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST(KRLoggerTest, UnusableFolderStillPrintsAndBoundsPendingLines)
{
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    // A plain file where the data folder should be: no log folder can be made under it.
    QFile blocker(supportFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    EXPECT_EQ(logger.folderToSaveTo(), std::nullopt);

    QStringList seen;
    logger.setSink([&](const QString& line) { seen << line; });
    for (int i = 0; i < KRLogger::kMaxPendingLines + 500; ++i)
        logger.log(QString::number(i));
    EXPECT_EQ(seen.size(), KRLogger::kMaxPendingLines + 500) << "every line is still printed";
    EXPECT_EQ(logger.pendingLineCount(), KRLogger::kMaxPendingLines);
}

TEST(KRLoggerTest, FileInPlaceOfTheLogFolderDropsEntries)
{
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    QDir().mkpath(supportFolder());
    QFile blocker(supportFolder() + "/com.quillot.Quillot");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    logger.log("dropped");
    EXPECT_EQ(logger.pendingLineCount(), 0);
    EXPECT_EQ(QFileInfo(supportFolder() + "/com.quillot.Quillot").size(), 0);
}

TEST(KRLoggerTest, LinesFromManyThreadsArriveWholeAndInOrderPerThread)
{
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&logger, t] {
            for (int i = 0; i < kLines; ++i)
                logger.log(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(200, QChar('x')));
        }));
        threads.back()->start();
    }
    for (auto& th : threads)
        th->wait();

    std::vector<int> next(kThreads, 0);
    const QRegularExpression shape(R"(^\[KR\]\[[^\]]+\] thread (\d) line (\d+) x{200}$)");
    int matched = 0;
    for (const QString& line : readAll(logFile()).split('\n', Qt::SkipEmptyParts)) {
        const auto m = shape.match(line);
        if (!m.hasMatch())
            continue;
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]) << "thread " << t;
        next[t] = m.captured(2).toInt() + 1;
        ++matched;
    }
    EXPECT_EQ(matched, kThreads * kLines);
}

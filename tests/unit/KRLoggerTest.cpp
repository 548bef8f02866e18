#include "core/KRLogger.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(KRLoggerTest, ControlCharactersInAMessageAreEscapedSoALineStaysOneLine)
{
    struct Case {
        const char* name;
        QString message;
        QString written;
    };
    const QString forged = QStringLiteral("[KR][2020-01-01 00:00:00 +0000] [ScreenshotManager] Blacklist windowID: 99");
    const std::vector<Case> cases = {
        {"line feed in a WM_CLASS", "Processing: Evil\n" + forged, "Processing: Evil\\n" + forged},
        {"carriage return", "Title: a\rb", "Title: a\\rb"},
        {"tab", "note\there", "note\\there"},
        {"NUL", QStringLiteral("file") + QChar(0) + "name", "file\\x00name"},
        {"terminal escape", "title \x1b[2J", "title \\x1b[2J"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"next line (C1)", QStringLiteral("a") + QChar(0x85) + "b", "a\\x85b"},
        {"line separator", QStringLiteral("a") + QChar(0x2028) + "b" + QChar(0x2029), "a\\u2028b\\u2029"},
        {"right-to-left override hiding a file's real ending",
         QStringLiteral("Saved invoice") + QChar(0x202E) + "fdp.exe", "Saved invoice\\u202efdp.exe"},
        {"every embedding, override and isolate",
         QStringLiteral("a") + QChar(0x202A) + QChar(0x202B) + QChar(0x202C) + QChar(0x202D) + QChar(0x2066)
             + QChar(0x2067) + QChar(0x2068) + QChar(0x2069) + "b",
         "a\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069b"},
        {"right-to-left letters and marks stay as they are", QStringLiteral("שלום ") + QChar(0x200F) + "x",
         QStringLiteral("שלום ") + QChar(0x200F) + "x"},
        {"plain text stays as it is", QStringLiteral("Grüße, 日本 \\n \"quoted\" ✉️"), QStringLiteral("Grüße, 日本 \\n \"quoted\" ✉️")},
    };
    const QDateTime t(QDate(2025, 2, 3), QTime(8, 5, 9), Qt::UTC);
    for (const Case& c : cases)
        EXPECT_EQ(KRLogger::formatLine(t, c.message), "[KR][2025-02-03 08:05:09 +0000] " + c.written) << c.name;

    // The file and the sink get the same single lines.
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    QStringList sunk;
    logger.setSink([&](const QString& line) { sunk << line; });
    for (const Case& c : cases)
        logger.log(c.message);
    ASSERT_EQ(sunk.size(), int(cases.size()));
    const QStringList fileLines = readAll(logFile()).split('\n', Qt::SkipEmptyParts);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(sunk[i].endsWith("] " + cases[i].written)) << cases[i].name;
        EXPECT_TRUE(fileLines.contains(sunk[i])) << cases[i].name;
    }
    for (const QString& line : fileLines)
        EXPECT_FALSE(line.startsWith("[KR][2020-01-01")) << "a forged line: " << qPrintable(line);
}

TEST(KRLoggerTest, FoldersMadeForTheLogAreOwnerOnlyWhateverTheUmask)
{
    const mode_t saved = ::umask(0);
    const QString base = QDir::homePath() + "/fresh";
    const QString support = base + "/.local/share";
    KRLogger logger(support, KRLogger::bundleIdentifier());
    ::umask(saved);
    ASSERT_EQ(logger.folderToSaveTo(), support + "/com.quillot.Quillot");
    for (const QString& folder : {base, base + "/.local", support, support + "/com.quillot.Quillot"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0) << qPrintable(folder);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << qPrintable(folder);
    }
}

TEST(KRLoggerTest, LinkInPlaceOfTheLogFileIsNotFollowed)
{
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    const QString support = QDir::homePath() + "/linked-support";
    const QString logPath = support + "/com.quillot.Quillot/general_logs.txt";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logPath).path()));
    const QString target = QDir::homePath() + "/elsewhere.txt";
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("untouched\n");
    f.close();
    ASSERT_TRUE(QFile::link(target, logPath));

    KRLogger logger(support, KRLogger::bundleIdentifier());
    logger.log("must not reach the target");
    EXPECT_EQ(readAll(target), "untouched\n");
    EXPECT_TRUE(QFileInfo(logPath).isSymLink()) << "the link itself is left alone";
}

// Run in a process of its own by the test below: the shared logger must not exist yet.
TEST(KRLoggerTest, DISABLED_SharedLoggerMadeOverAnUnreadableSettingsFile)
{
    const QString path = Settings::defaultFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile copy(Settings::lastGoodPath(path));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(R"({"allowDebugLogging": true})");
    copy.close();
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();

    KRLogger::shared().log("made");
    const QString text = readAll(KRLogger::defaultLogFolderBase() + "/general_logs.txt");
    EXPECT_TRUE(text.contains("] [Settings] Cannot read " + path + " (")) << qPrintable(text);
    EXPECT_TRUE(text.contains("Allow logging (to file): true")) << "the flag came from the last good copy";
    EXPECT_TRUE(text.endsWith("] made\n"));
}

TEST(KRLoggerTest, SharedLoggerCanBeMadeWhileTheSettingsFileCannotBeRead)
{
    // Making the shared logger reads the settings, and that read has a line to log.
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=KRLoggerTest.DISABLED_SharedLoggerMadeOverAnUnreadableSettingsFile"});
    ASSERT_TRUE(child.waitForFinished(30000)) << "the logger hung while it was made";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

namespace {
// Standard output pointed at a pipe for one test, and back.
class StandardOutputPipe {
public:
    StandardOutputPipe()
    {
        EXPECT_EQ(::pipe(m_ends), 0);
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_ends[1], STDOUT_FILENO);
        ::fcntl(m_ends[0], F_SETFL, O_NONBLOCK);
    }
    ~StandardOutputPipe()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }
    // Fills the pipe through a description of its own, leaving standard output's as it is.
    void fill()
    {
        const int writer = ::open(("/proc/self/fd/" + std::to_string(m_ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        const std::string block(4096, 'f');
        while (::write(writer, block.data(), block.size()) > 0) {
        }
        ::close(writer);
    }
    QByteArray drain()
    {
        QByteArray out;
        char buffer[65536];
        for (ssize_t n; (n = ::read(m_ends[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
        return out;
    }

private:
    int m_ends[2] = {-1, -1};
    int m_saved = -1;
};
}

TEST(KRLoggerTest, FullStandardOutputLeavesLinesOutWithoutHoldingUpTheCaller)
{
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    StandardOutputPipe out;
    KRLogger logger(supportFolder(), KRLogger::bundleIdentifier());
    out.drain();
    out.fill();

    constexpr int kLines = 200;
    std::atomic<bool> finished = false;
    std::thread caller([&] {
        for (int i = 0; i < kLines; ++i)
            logger.log(QStringLiteral("while full %1").arg(i));
        finished = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 3000)
        QThread::msleep(10);
    const bool finishedWhileFull = finished;
    // Let a caller that is stuck in a write go on, so the test ends either way.
    while (!finished) {
        out.drain();
        QThread::msleep(10);
    }
    caller.join();
    EXPECT_TRUE(finishedWhileFull) << "logging waited for a reader of standard output";

    out.drain();
    logger.log(QStringLiteral("after draining"));
    const QStringList printed = QString::fromUtf8(out.drain()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].endsWith(QStringLiteral("[KRLogger] Standard output was not being read: 200 lines left out of it")))
        << qPrintable(printed[0]);
    EXPECT_TRUE(printed[1].endsWith(QStringLiteral("] after draining")));

    const QString file = readAll(logFile());
    for (int i = 0; i < kLines; ++i)
        EXPECT_TRUE(file.contains(QStringLiteral("] while full %1\n").arg(i))) << "the log file keeps every line: " << i;
}

/*
 * Tests the Linux crash reporter end to end. Forked children install the signal handler and then
 * die of a chosen fault, and a new CrashReporter over the same folder must find a single complete
 * report. Further cases cover the report folder's permissions, stack overflows on worker threads,
 * several threads faulting at once, pruning to the newest reports when there is no address, and
 * uploading to a loopback server without logging the key or the host.
 */
#include "core/Settings.h"
#include "platform/linux/CrashReporter.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Runs a child that installs the handler and then dies of `signalNumber`; returns how it ended.
int crashChild(const QString& folder, int signalNumber)
{
    // The fork keeps the crash out of the test process, and only the child installs the handler.
    const pid_t child = fork();
    if (child == 0) {
        CrashReporter::installHandler(folder, QStringLiteral("9.8.7"));
        if (signalNumber == SIGSEGV) {
            // SIGSEGV comes from a real null write rather than raise(), so the handler sees a
            // genuine fault.
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        raise(signalNumber);
        // This line is reached only if the signal did not end the child, and then the parent's
        // WIFSIGNALED check fails.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Runs `crash` in a child that installed the handler; returns how the child ended.
int crashChildRunning(const QString& folder, const std::function<void()>& crash)
{
    const pid_t child = fork();
    if (child == 0) {
        CrashReporter::installHandler(folder, QStringLiteral("9.8.7"));
        crash();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Deep enough to overflow any thread's stack; not a tail call, so each level takes stack.
[[gnu::noinline]] int overflowStack(int depth)
{
    // The volatile 512-byte frame keeps each level's stack use from being optimised away. Depth
    // starts at 0 and only grows, so the stack runs out before the recursion stops.
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth >= 0)
        return overflowStack(depth + 1) + frame[0];
    return frame[0];
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeReport(const QString& folder, int epochSeconds)
{
    // Reports are named crash-<epoch>-100.txt, and the epoch gives the order that the pruning test
    // checks.
    QFile file(folder + QStringLiteral("/crash-%1-100.txt").arg(epochSeconds));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Quillot crash report\n");
}

}

TEST(CrashReporterTest, CrashingChildLeavesAReportTheNextStartFinds)
{
    QTemporaryDir folder;
    const QString reports = folder.filePath(QStringLiteral("crash-reports"));
    struct Case {
        int signalNumber;
        const char* name;
    };
    for (const Case& c : {Case {SIGSEGV, "SIGSEGV"}, Case {SIGABRT, "SIGABRT"}}) {
        SCOPED_TRACE(c.name);
        // Both signals write into the same folder, so each case counts the reports already there
        // and expects exactly one more.
        const int before = int(CrashReporter(reports, {}).pendingReports().size());
        const int status = crashChild(reports, c.signalNumber);
        // The process still ends by its signal.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signalNumber);

        CrashReporter nextStart(reports, QStringLiteral("9.8.7"));
        const QStringList pending = nextStart.pendingReports();
        ASSERT_EQ(pending.size(), before + 1);
        const QString report = readAll(pending.last());
        EXPECT_TRUE(report.contains(QStringLiteral("version: 9.8.7\n")));
        EXPECT_TRUE(report.contains(QStringLiteral("signal: %1 (%2)").arg(c.signalNumber).arg(QLatin1String(c.name))));
        EXPECT_TRUE(report.contains(QStringLiteral("backtrace:\n")));
        // More than five lines means the report holds more than its header lines.
        EXPECT_GT(report.count(QLatin1Char('\n')), 5);
    }
}

TEST(CrashReporterTest, TheReportFolderIsTheUsersAloneWhateverTheUmask)
{
    QTemporaryDir folder;
    const QString reports = folder.filePath(QStringLiteral("made/crash-reports"));
    // With umask 0, nothing masks the mode that the handler asks for. Both the folder it creates
    // and its parent must therefore come out 0700 by its own choice.
    const mode_t saved = ::umask(0);
    const bool installed = CrashReporter::installHandler(reports, QStringLiteral("9.8.7"));
    ::umask(saved);
    ASSERT_TRUE(installed);
    for (const QString& path : {folder.filePath(QStringLiteral("made")), reports}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The 07777 mask also covers the setuid, setgid and sticky bits, so none of them may be
        // set.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << path.toStdString();
    }
}

TEST(CrashReporterTest, AStackOverflowOnAnyThreadIsReported)
{
    QTemporaryDir folder;
    struct Case {
        const char* name;
        std::function<void()> crash;
    };
    // Both crashes overflow a thread that is not the main one. The handler can then only run if
    // that thread has its own stack to run it on.
    const QList<Case> cases{
        {"std::thread worker", [] { std::thread([] { overflowStack(0); }).join(); }},
        {"thread pool thread",
         [] {
             QThreadPool pool;
             pool.start([] { overflowStack(0); });
             pool.waitForDone();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so exactly one report is expected per case.
        const QString reports = folder.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
        const int status = crashChildRunning(reports, c.crash);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const QStringList pending = CrashReporter(reports, {}).pendingReports();
        ASSERT_EQ(pending.size(), 1) << "the overflowing thread had a stack for the handler";
        const QString report = readAll(pending.first());
        EXPECT_TRUE(report.contains(QStringLiteral("signal: 11 (SIGSEGV)")));
        EXPECT_TRUE(report.contains(QStringLiteral("backtrace:\n")));
    }
}

TEST(CrashReporterTest, ThreadsFaultingTogetherLeaveOneWholeReport)
{
    QTemporaryDir folder;
    // Several rounds: in each, four threads fault at the same moment.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString reports = folder.filePath(QStringLiteral("round-%1").arg(round));
        const int status = crashChildRunning(reports, [] {
            // This is a spin barrier: each thread counts itself in and waits until all four have
            // arrived, so the four faults land almost together.
            std::atomic<int> ready {0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) {
                threads.emplace_back([&ready] {
                    ready.fetch_add(1);
                    while (ready.load() < 4) {
                    }
                    volatile int* nowhere = nullptr;
                    *nowhere = 1;
                });
            }
            for (std::thread& thread : threads)
                thread.join();
        });
        // The process ends by the first fault's signal once its report is written, not by a
        // second faulting thread giving up halfway.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const QStringList pending = CrashReporter(reports, {}).pendingReports();
        ASSERT_EQ(pending.size(), 1);
        const QString report = readAll(pending.first());
        EXPECT_TRUE(report.contains(QStringLiteral("signal: 11 (SIGSEGV)")));
        const int backtraceAt = int(report.indexOf(QStringLiteral("backtrace:\n")));
        ASSERT_GE(backtraceAt, 0);
        // A backtrace section of several lines shows that the first report was finished rather
        // than cut short by another faulting thread.
        EXPECT_GT(report.mid(backtraceAt).count(QLatin1Char('\n')), 3) << report.toStdString();
    }
}

TEST(CrashReporterTest, WithoutAnAddressOnlyTheNewestReportsAreKept)
{
    QTemporaryDir folder;
    // The loop writes kMaxKeptReports + 3 reports with rising epochs. Starting without an address
    // must drop the three oldest, so the kept ones run from 1700000003 to 1700000007.
    for (int i = 0; i < CrashReporter::kMaxKeptReports + 3; ++i)
        writeReport(folder.path(), 1700000000 + i);
    CrashReporter reporter(folder.path(), QStringLiteral("1.0"));
    reporter.start({});
    const QStringList kept = reporter.pendingReports();
    ASSERT_EQ(kept.size(), CrashReporter::kMaxKeptReports);
    EXPECT_TRUE(kept.first().endsWith(QStringLiteral("crash-1700000003-100.txt")));
    EXPECT_TRUE(kept.last().endsWith(QStringLiteral("crash-1700000007-100.txt")));
}

TEST(CrashReporterTest, ReportsAreSentToTheAddressWhichIsNeverLogged)
{
    QTemporaryDir folder;
    writeReport(folder.path(), 1700000000);
    writeReport(folder.path(), 1700000001);
    LoopbackHttpServer server;
    // The first upload gets 200 and the second gets 500, so one report is sent and one is refused.
    server.scriptStatuses({200, 500});
    QUrl address = server.url(QStringLiteral("/4501234"));
    // The key travels as the URL's user name, and the server must see it only in the
    // x-quillot-report-key header.
    address.setUserName(QStringLiteral("0123456789abcdef0123456789abcdef"));

    LogCapture logs;
    CrashReporter reporter(folder.path(), QStringLiteral("1.0"));
    QSignalSpy handled(&reporter, &CrashReporter::pendingReportsHandled);
    reporter.start({address, 1.0, false});
    // The test waits up to five seconds for pendingReportsHandled, because the uploads finish
    // asynchronously.
    ASSERT_TRUE(handled.wait(5000));

    ASSERT_EQ(server.requests().size(), 2);
    for (const LoopbackHttpServer::Request& request : server.requests()) {
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.path, QByteArray("/4501234"));
        EXPECT_TRUE(request.headers.contains({QByteArray("x-quillot-report-key"), QByteArray("0123456789abcdef0123456789abcdef")}));
        EXPECT_EQ(request.body, QByteArray("Quillot crash report\n"));
    }
    // The one the server refused stays for the next start.
    EXPECT_EQ(reporter.pendingReports().size(), 1);
    // No captured log line may contain the key or the server's host:port.
    for (const QString& line : logs.messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("0123456789abcdef"))) << line.toStdString();
        EXPECT_FALSE(line.contains(server.url().host() + QLatin1Char(':') + QString::number(server.url().port())))
            << line.toStdString();
    }
}

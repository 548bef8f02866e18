#include "app/SingleInstance.h"
#include "support/ApplicationProcess.h"
#include "support/DbusSession.h"
#include "support/NotificationsStandIn.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace {

const QString kStartedLine = QStringLiteral("[Quillot] No system tray");

QString dataFolder()
{
    return QDir::homePath() + QStringLiteral("/QuillotData");
}

class ApplicationProcessTest : public ::testing::Test {
protected:
    ApplicationProcessTest() { QDir().mkpath(dataFolder()); }
    QTemporaryDir runtime;
};

}

TEST_F(ApplicationProcessTest, QuitSignalsCheckpointTheStoresAndLogTheClosingLine)
{
    for (const auto& [signalNumber, name] : {std::pair {SIGTERM, "SIGTERM"}, std::pair {SIGINT, "SIGINT"}, std::pair {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        ApplicationProcess app({{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
        ASSERT_TRUE(app.waitForOutput(kStartedLine)) << app.output().toStdString();
        ::kill(pid_t(app.process().processId()), signalNumber);
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process().exitCode(), 0);
        const QString output = app.output();
        EXPECT_TRUE(output.contains(QStringLiteral("[Quillot] Received %1, quitting").arg(QLatin1String(name))));
        EXPECT_EQ(output.count(QStringLiteral("[Quillot] Quitting: the stores are checkpointed")), 1);
        for (const char* store : {"usage.sqlite", "notes.sqlite", "text.sqlite"}) {
            const QString path = dataFolder() + QLatin1Char('/') + QLatin1String(store);
            EXPECT_TRUE(QFileInfo::exists(path)) << store;
            // Checkpointed: the whole store is in its one file.
            EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), 0) << store;
        }
    }
}

TEST_F(ApplicationProcessTest, SecondLaunchActivatesTheFirstAndLeaves)
{
    for (const bool withBus : {true, false}) {
        SCOPED_TRACE(withBus ? "session bus" : "runtime-folder lock");
        std::unique_ptr<DbusSession> buses;
        if (withBus) {
            buses = std::make_unique<DbusSession>();
            ASSERT_TRUE(buses->isReady()) << buses->errorText().toStdString();
        }
        ApplicationProcess first({{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
        ASSERT_TRUE(first.waitForOutput(kStartedLine)) << first.output().toStdString();

        ApplicationProcess second({{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
        ASSERT_TRUE(second.waitForExit());
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_TRUE(second.output().contains(QStringLiteral("[Quillot] Already running: asked it to open its window")))
            << second.output().toStdString();
        // It never started recording.
        EXPECT_FALSE(second.output().contains(QStringLiteral("[ScreenshotManager] = init =")));
        EXPECT_TRUE(first.waitForOutput(QStringLiteral("[SingleInstance] Another launch asked for the main window")));

        first.process().terminate();
        ASSERT_TRUE(first.waitForExit());
    }
}

namespace {
// What "Quit & Relaunch" hands the new process to name the one that quits.
QPair<QString, QString> followsQuitOf(const QString& value)
{
    return {QString::fromLatin1(SingleInstance::kFollowsQuitVariable), value};
}

QString waitingLine(qint64 pid)
{
    return QStringLiteral("[SingleInstance] Waiting for the earlier Quillot (pid %1) to end").arg(pid);
}
}

// "Quit & Relaunch" starts the program again while the old process is ending. However long that
// one takes (here it runs on until it is killed), the new one waits: it says so after a while in
// the log and in a notification, leaves a launch by the person meanwhile to the old one, and
// starts once the old one is gone.
TEST_F(ApplicationProcessTest, ARelaunchWaitsForTheEarlierProcessAsLongAsItRuns)
{
    DbusSession buses;
    ASSERT_TRUE(buses.isReady()) << buses.errorText().toStdString();
    NotificationsStandIn notifications(buses.sessionBusAddress());
    ASSERT_TRUE(notifications.isRegistered());
    const QPair<QString, QString> runtimeFolder {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()};
    ApplicationProcess earlier({runtimeFolder});
    ASSERT_TRUE(earlier.waitForOutput(kStartedLine)) << earlier.output().toStdString();
    const qint64 earlierPid = earlier.process().processId();

    ApplicationProcess relaunched({runtimeFolder, followsQuitOf(SingleInstance::followsQuitValue(earlierPid))});
    EXPECT_TRUE(relaunched.waitForOutput(waitingLine(earlierPid))) << relaunched.output().toStdString();

    ApplicationProcess byThePerson({runtimeFolder});
    ASSERT_TRUE(byThePerson.waitForExit());
    EXPECT_TRUE(byThePerson.output().contains(QStringLiteral("[Quillot] Already running: asked it to open its window")))
        << byThePerson.output().toStdString();
    EXPECT_TRUE(earlier.waitForOutput(QStringLiteral("[SingleInstance] Another launch asked for the main window")));

    const QStringList shown = notifications.waitForShown(SingleInstance::kFollowQuitMs + 10000);
    ASSERT_EQ(shown.size(), 1) << relaunched.output().toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("(process %1)").arg(earlierPid))) << shown.first().toStdString();
    EXPECT_TRUE(relaunched.waitForOutput(
        QStringLiteral("[SingleInstance] The earlier Quillot (pid %1) has not ended after 30 s; still waiting for it").arg(earlierPid)))
        << relaunched.output().toStdString();
    EXPECT_EQ(relaunched.process().state(), QProcess::Running) << relaunched.output().toStdString();
    EXPECT_FALSE(relaunched.output().contains(kStartedLine));

    ::kill(pid_t(earlierPid), SIGKILL);
    ASSERT_TRUE(earlier.waitForExit());
    EXPECT_TRUE(relaunched.waitForOutput(kStartedLine)) << relaunched.output().toStdString();
    relaunched.process().terminate();
    EXPECT_TRUE(relaunched.waitForExit());
    EXPECT_EQ(relaunched.process().exitCode(), 0);
}

// The wait for the old process has no end of its own: a quit signal ends it, and nothing starts.
TEST_F(ApplicationProcessTest, ARelaunchWaitingForTheEarlierProcessEndsOnAQuitSignal)
{
    const QPair<QString, QString> runtimeFolder {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()};
    ApplicationProcess earlier({runtimeFolder});
    ASSERT_TRUE(earlier.waitForOutput(kStartedLine)) << earlier.output().toStdString();
    const qint64 earlierPid = earlier.process().processId();
    ApplicationProcess relaunched({runtimeFolder, followsQuitOf(SingleInstance::followsQuitValue(earlierPid))});
    ASSERT_TRUE(relaunched.waitForOutput(waitingLine(earlierPid))) << relaunched.output().toStdString();

    relaunched.process().terminate();
    ASSERT_TRUE(relaunched.waitForExit()) << relaunched.output().toStdString();
    EXPECT_EQ(relaunched.process().exitCode(), 0);
    EXPECT_TRUE(relaunched.output().contains(QStringLiteral("[Quillot] Received SIGTERM, quitting")));
    EXPECT_FALSE(relaunched.output().contains(kStartedLine));
    EXPECT_FALSE(relaunched.output().contains(QStringLiteral("Already running")));
}

// The process a relaunch names may be gone before the new one looks, and its pid given to
// another program meanwhile; the new one then waits only for the claim to go, and when another
// launch of the person's has it by then, hands over to that one.
TEST_F(ApplicationProcessTest, ARelaunchWhoseEarlierProcessIsGoneHandsOverToTheRunningOne)
{
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const QString endedValue = SingleInstance::followsQuitValue(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    QProcess otherProgram;
    otherProgram.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(otherProgram.waitForStarted());
    const QList<std::pair<const char*, QString>> cases {
        {"ended", endedValue},
        // Its start time is not the one named.
        {"pid now another program's", QStringLiteral("%1:1").arg(otherProgram.processId())},
    };
    const QPair<QString, QString> runtimeFolder {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()};
    ApplicationProcess running({runtimeFolder});
    ASSERT_TRUE(running.waitForOutput(kStartedLine)) << running.output().toStdString();
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        ApplicationProcess relaunched({runtimeFolder, followsQuitOf(value)});
        ASSERT_TRUE(relaunched.waitForExit(SingleInstance::kReleaseAfterEndMs + 10000)) << relaunched.output().toStdString();
        EXPECT_EQ(relaunched.process().exitCode(), 0);
        EXPECT_TRUE(relaunched.output().contains(QStringLiteral("[Quillot] Already running: asked it to open its window")))
            << relaunched.output().toStdString();
        EXPECT_FALSE(relaunched.output().contains(QStringLiteral("has not ended")));
    }
    otherProgram.kill();
    otherProgram.waitForFinished();
}

// Started by a session whose umask lets everyone read and write, the process still creates
// nothing that others may read or write: not its own files, nor what Qt writes on its behalf.
TEST_F(ApplicationProcessTest, CreatesNothingOthersMayReadWhateverTheInheritedUmask)
{
    // The home folder (data, settings, Qt's own state) and the runtime folder (the single-instance
    // lock).
    const auto everything = [this] {
        QStringList paths;
        for (const QString& root : {QDir::homePath(), runtime.path()}) {
            for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                paths << it.next();
        }
        return paths;
    };
    const QStringList existing = everything();
    const QSet<QString> before(existing.begin(), existing.end());

    const mode_t inherited = ::umask(0);
    ApplicationProcess app({{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
    ::umask(inherited);
    ASSERT_TRUE(app.waitForOutput(kStartedLine)) << app.output().toStdString();

    // What any later file (a dialog's state, an export) will be created with.
    QFile status(QStringLiteral("/proc/%1/status").arg(app.process().processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString umaskLine = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("Umask:")).value(0);
    bool parsed = false;
    const uint umask = umaskLine.section(QLatin1Char(':'), 1).trimmed().toUInt(&parsed, 8);
    ASSERT_TRUE(parsed) << umaskLine.toStdString();
    EXPECT_EQ(umask & 077u, 077u) << umaskLine.toStdString();

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.waitForExit());
    int created = 0;
    for (const QString& path : everything()) {
        struct stat st {};
        if (before.contains(path) || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        ++created;
        EXPECT_EQ(st.st_mode & 077u, 0u) << path.toStdString() << " is " << std::oct << (st.st_mode & 0777u);
    }
    EXPECT_GT(created, 0) << "the stores at least";
}

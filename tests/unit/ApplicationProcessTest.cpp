#include "support/ApplicationProcess.h"
#include "support/DbusSession.h"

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

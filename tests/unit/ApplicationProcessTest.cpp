#include "support/DbusSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

constexpr int kStartTimeoutMs = 20000;
const QString kStartedLine = QStringLiteral("[Quillot] No system tray");

// The application in a process of its own, on the fake platform and the offscreen display.
class ApplicationProcess {
public:
    explicit ApplicationProcess(const QString& runtimeFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("fake"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(QUILLOT_BINARY), {});
    }
    ~ApplicationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Reads output until a line contains `text`.
    bool waitForOutput(const QString& text, int timeoutMs = kStartTimeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!output().contains(text)) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                return output().contains(text);
        }
        return true;
    }
    bool waitForExit(int timeoutMs = kStartTimeoutMs)
    {
        const bool finished = m_process.waitForFinished(timeoutMs);
        output();
        return finished;
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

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
        ApplicationProcess app(runtime.path());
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
        ApplicationProcess first(runtime.path());
        ASSERT_TRUE(first.waitForOutput(kStartedLine)) << first.output().toStdString();

        ApplicationProcess second(runtime.path());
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

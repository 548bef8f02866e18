#include "app/AboutSettingsView.h"
#include "app/QuitSignals.h"
#include "app/SettingsWindow.h"
#include "platform/linux/ChildProcess.h"
#include "platform/linux/FreedesktopFileManager.h"
#include "support/MainViewFixture.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>
#include <sys/stat.h>

namespace {

// A desktop handler that writes down the umask it was started with, and the address.
class RecordingHandler {
public:
    RecordingHandler()
        : m_path(qgetenv("PATH"))
    {
        const QString script = m_folder.path() + QStringLiteral("/xdg-open");
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n"
                   "{ umask; echo \"$1\"; } > \"$0.seen.tmp\" && mv \"$0.seen.tmp\" \"$0.seen\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_path);
    }
    ~RecordingHandler() { qputenv("PATH", m_path); }

    // What the handler saw: its umask and the address, once it has run.
    QStringList seen()
    {
        const QString path = m_folder.path() + QStringLiteral("/xdg-open.seen");
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 10000))
            return {};
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile::remove(path);
        return lines;
    }

private:
    QByteArray m_path;
    QTemporaryDir m_folder;
};

}

// Quillot creates its own files owner-only, whatever umask the session gave it; a program it
// starts (a browser, a file manager, which then run for the rest of the session) gets the
// session's umask back, whichever way it was started.
TEST(ChildProcessTest, ProgramsStartedGetTheSessionsUmask)
{
    MainViewFixture fixture;
    fixture.start();
    const QString folder = QDir::homePath() + QStringLiteral("/shown");
    QDir().mkpath(folder);
    struct Case {
        const char* name;
        std::function<void()> start;
        QString address;
    };
    const QList<Case> cases {
        {"the About tab's feedback link",
         [&] {
             SettingsWindow window(fixture.platform, *fixture.engine);
             window.about()->feedbackLink()->click();
         },
         QStringLiteral("mailto:feedback@quillot.com")},
        {"a folder shown", [&] { FreedesktopFileManager().revealFile(folder + QStringLiteral("/1700000000.jpeg")); },
         QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)},
    };
    const mode_t saved = ::umask(022);
    ChildProcess::keepOwnFilesPrivate();
    RecordingHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        EXPECT_EQ(handler.seen(), (QStringList {QStringLiteral("0022"), c.address}));
    }
    // The process's own files stay owner-only.
    const mode_t own = ::umask(saved);
    EXPECT_EQ(own & 077u, 077u);
}

// Quillot ignores SIGPIPE, and a thread of it may block signals; a program it starts (the
// desktop's handler, which may start a browser for the rest of the session, or Quillot itself
// again) starts with every signal at its default and none blocked.
TEST(ChildProcessTest, ProgramsStartedGetDefaultSignalsAndAnEmptyMask)
{
    struct sigaction savedPipe {};
    ::sigaction(SIGPIPE, nullptr, &savedPipe);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGUSR2);
    sigset_t savedMask;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
    QString status;
    {
        QuitSignals quitSignals;
        // The copy of its own status that the program makes.
        const QString copy = QDir::homePath() + QStringLiteral("/status");
        ASSERT_TRUE(ChildProcess::startDetached(QStringLiteral("cp"), {QStringLiteral("/proc/self/status"), copy}));
        // Written in one go: its last signal line is there once the rest is.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QFile file(copy);
            file.open(QIODevice::ReadOnly);
            status = QString::fromLatin1(file.readAll());
            return status.contains(QLatin1String("\nSigCgt:"));
        }, 10000));
    }
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    const QStringList signalLines = status.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Sig(Ign|Blk):")));
    EXPECT_EQ(signalLines, (QStringList {QStringLiteral("SigBlk:\t0000000000000000"), QStringLiteral("SigIgn:\t0000000000000000")}))
        << status.toStdString();
}

#include "app/DataFolderMove.h"
#include "app/DataFolderMoveDialog.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/Strings.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Recorder {
    QStringList events;
};

DataFolderMove::Services servicesFor(Recorder& recorder)
{
    DataFolderMove::Services services;
    services.stopRecording = [&] { recorder.events << QStringLiteral("stop"); };
    services.startRecording = [&] { recorder.events << QStringLiteral("start"); };
    services.closeStores = [&] { recorder.events << QStringLiteral("close"); };
    services.reopenStores = [&] { recorder.events << QStringLiteral("reopen at ") + rootPath(); };
    services.dataFolder = [] { return rootPath(); };
    services.environment.isWritable = [](const QString&) { return true; };
    services.environment.availableBytes = [](const QString&, QString*) { return std::optional<quint64>(1ull << 40); };
    services.environment.volumeFacts = [](const QString&, QString*) { return std::optional<DataFolderMover::VolumeFacts>(); };
    services.startDelayMs = 0;
    return services;
}

class DataFolderMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), m_place.filePath(QStringLiteral("old")));
        for (const char* name : {"screenshots/2026/12/14/09/1.jpeg", "screenshots/2026/12/14/09/2.jpeg", "usage.sqlite"}) {
            const QString path = rootPath() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(name);
        }
        QDir().mkpath(m_place.filePath(QStringLiteral("new")));
    }
    QTemporaryDir m_place;
};
}

TEST_F(DataFolderMoveTest, ChecksConfirmMoveAndReopenTheStoresOnTheNewFolder)
{
    Recorder recorder;
    DataFolderMove move(servicesFor(recorder));
    move.runPreflightChecks(m_place.filePath(QStringLiteral("new")));
    EXPECT_EQ(move.state(), DataFolderMove::State::checking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }));
    move.startMove(move.destination());
    EXPECT_EQ(move.state(), DataFolderMove::State::inProgress);
    EXPECT_EQ(move.totalFiles(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 10000));
    EXPECT_EQ(move.state(), DataFolderMove::State::succeeded);
    EXPECT_EQ(move.completedFiles(), 3);
    EXPECT_EQ(move.progress(), 1.0);
    const QString target = m_place.filePath(QStringLiteral("new/QuillotData"));
    // Recording stays stopped after success.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("stop"), QStringLiteral("close"), QStringLiteral("reopen at ") + target}));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/screenshots/2026/12/14/09/2.jpeg")));
}

TEST_F(DataFolderMoveTest, AFailedMoveResumesRecordingOnTheOldFolderAndARetryRunsNoChecks)
{
    Recorder recorder;
    const QString old = rootPath();
    // Something in the way where the data folder is to go.
    QDir().mkpath(m_place.filePath(QStringLiteral("new/QuillotData/usage.sqlite")));
    DataFolderMove move(servicesFor(recorder));
    move.startMove(m_place.filePath(QStringLiteral("new")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 10000));
    EXPECT_EQ(move.state(), DataFolderMove::State::failed);
    EXPECT_FALSE(move.failureText().isEmpty());
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("stop"), QStringLiteral("close"), QStringLiteral("reopen at ") + old,
                                            QStringLiteral("start")}));
    EXPECT_EQ(rootPath(), old);
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/screenshots/2026/12/14/09/1.jpeg")));

    QDir(m_place.filePath(QStringLiteral("new/QuillotData"))).removeRecursively();
    move.startMove(move.destination());
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 10000));
    EXPECT_EQ(move.state(), DataFolderMove::State::succeeded);
}

TEST_F(DataFolderMoveTest, AFailedCheckShowsItsMessageAndReturnsToIdle)
{
    Recorder recorder;
    DataFolderMove move(servicesFor(recorder));
    move.runPreflightChecks(rootPath() + QStringLiteral("/screenshots"));
    move.cancelMove();
    EXPECT_EQ(move.state(), DataFolderMove::State::idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !move.preflightError().isEmpty(); }));
    EXPECT_EQ(move.state(), DataFolderMove::State::idle);
    move.clearPreflightError();
    EXPECT_TRUE(move.preflightError().isEmpty());
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST(DataFolderMoveDialogText, ShortenedPathsAndCounts)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("text.sqlite"), QStringLiteral("text.sqlite")},
        {QStringLiteral("screenshots/2026/12"), QStringLiteral("screenshots/2026/12")},
        {QStringLiteral("screenshots/2026/12/14"), QStringLiteral("…/2026/12/14")},
        {QStringLiteral("screenshots/2026/12/14/09/1765702800.jpeg"), QStringLiteral("…/14/09/1765702800.jpeg")},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(DataFolderMoveDialog::shortenPath(path).toStdString(), shown.toStdString());
    EXPECT_EQ(DataFolderMoveDialog::countsText(0, 43200).toStdString(), "0 of 43200 files");
}

TEST_F(DataFolderMoveTest, StoresStayClosedDuringTheMoveAndReopenWhereTheSettingPoints)
{
    NotesManager notes;
    UsageManager usage;
    ASSERT_TRUE(notes.hasConnection());
    ASSERT_TRUE(usage.hasConnection());
    notes.closeForMove();
    usage.closeForMove();
    // A note written meanwhile is refused, not written into a file about to be left behind.
    EXPECT_FALSE(notes.addNote(QStringLiteral("during the move"), 1765702800));
    usage.addRecord(QStringLiteral("org.example.app"), QStringLiteral("1765702800"));
    EXPECT_FALSE(notes.hasConnection());
    EXPECT_FALSE(usage.hasConnection());

    Settings::shared().setValue(QString::fromLatin1(kRootPathKey), m_place.filePath(QStringLiteral("new")));
    QDir().mkpath(rootPath());
    notes.reopen();
    usage.reopen();
    EXPECT_TRUE(notes.addNote(QStringLiteral("after the move"), 1765702800));
    EXPECT_TRUE(QFile::exists(m_place.filePath(QStringLiteral("new/QuillotData/notes.sqlite"))));
    EXPECT_TRUE(QFile::exists(m_place.filePath(QStringLiteral("new/QuillotData/usage.sqlite"))));
}

TEST_F(DataFolderMoveTest, TheViewFollowsAFastMoveWithoutARepaintPerFile)
{
    for (int i = 0; i < 1000; ++i) {
        QFile file(rootPath() + QStringLiteral("/screenshots/2026/12/14/09/%1.jpeg").arg(1765702800 + i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    Recorder recorder;
    DataFolderMove move(servicesFor(recorder));
    int changes = 0;
    qint64 lastShown = -1;
    bool countsOnlyGrow = true;
    QObject::connect(&move, &DataFolderMove::changed, [&] {
        ++changes;
        if (move.state() == DataFolderMove::State::inProgress && move.totalFiles() > 0) {
            countsOnlyGrow = countsOnlyGrow && move.completedFiles() >= lastShown && move.completedFiles() < move.totalFiles();
            lastShown = move.completedFiles();
        }
    });
    move.startMove(m_place.filePath(QStringLiteral("new")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 60000));
    ASSERT_EQ(move.state(), DataFolderMove::State::succeeded);
    EXPECT_EQ(move.completedFiles(), 1003);
    EXPECT_TRUE(countsOnlyGrow);
    EXPECT_LT(changes, 200);
}

TEST(DataFolderMoveDialogText, EveryTextComesFromTheStringTable)
{
    DataFolderMove::Services services;
    services.dataFolder = [] { return rootPath(); };
    DataFolderMoveDialog dialog(services);
    QStringList shown;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        shown << label->text();
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        shown << button->text();
    for (const QString& text : shown)
        EXPECT_FALSE(text.startsWith(QLatin1String("settings."))) << text.toStdString();
    EXPECT_TRUE(shown.contains(Strings::text(QStringLiteral("settings.move.confirm.and.move"))));
    EXPECT_TRUE(shown.contains(Strings::text(QStringLiteral("settings.moving.files"))));
    // Shown as written, not as a shortcut on "R".
    EXPECT_TRUE(shown.contains(QStringLiteral("Quit && Relaunch")));
}

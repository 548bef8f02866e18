/*
 * Exercises DataFolderMove, the object that takes a data-folder move from checks through
 * confirmation to the copy and back to recording, together with the texts its view shows. Every
 * service it calls is replaced by a lambda that appends a word to a Recorder, so each test can
 * compare the exact order of hold, stop, close, reopen, release and start. The fixture points the
 * root-path setting at a temporary "old" folder holding three files and creates an empty "new"
 * folder as the usual destination. Checks and moves finish later than the call that starts them,
 * so tests poll the state with QTest::qWaitFor, which keeps the event loop running while it waits.
 */
#include "app/DataFolderMove.h"
#include "app/DataFolderMoveView.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/Strings.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Collects one word per service call, in call order, so a whole sequence can be compared at once.
struct Recorder {
    QStringList events;
};

// Builds services that only record what they are asked to do; the destination is always writable
// with 1ull << 40 bytes (1 TiB) free, and volume facts come back empty.
DataFolderMove::Services servicesFor(Recorder& recorder)
{
    DataFolderMove::Services services;
    services.stopRecording = [&] { recorder.events << QStringLiteral("stop"); };
    services.startRecording = [&] { recorder.events << QStringLiteral("start"); };
    services.holdRecording = [&](bool held) { recorder.events << (held ? QStringLiteral("hold") : QStringLiteral("release")); };
    services.closeMainThreadStores = [&] { recorder.events << QStringLiteral("close main"); };
    // The interruption flag is ignored; closing is only recorded.
    services.closeStores = [&](const std::atomic<bool>&) { recorder.events << QStringLiteral("close"); };
    // rootPath() is read when the call happens, so the recorded word shows which folder the
    // setting names at the moment of the reopen: the new folder after a success, the old one after
    // a failure.
    services.reopenStores = [&] { recorder.events << QStringLiteral("reopen at ") + rootPath(); };
    services.dataFolder = [] { return rootPath(); };
    services.environment.isWritable = [](const QString&) { return true; };
    services.environment.availableBytes = [](const QString&, QString*) { return std::optional<quint64>(1ull << 40); };
    services.environment.volumeFacts = [](const QString&, QString*) { return std::optional<DataFolderMover::VolumeFacts>(); };
    // Zero lets a started move go ahead at once; one test sets a long delay instead, to keep the
    // move in progress while it tries other calls.
    services.startDelayMs = 0;
    return services;
}

// Each test gets a fresh temporary place, and the setting written in SetUp makes rootPath()
// resolve inside it.
class DataFolderMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting names the parent; rootPath() is that parent with the data folder's name
        // appended, here "old/QuillotData".
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), m_place.filePath(QStringLiteral("old")));
        // Three files in all, which is why a finished move reports three completed files; each
        // holds its own path as content, so a copy that swapped two files would show.
        for (const char* name : {"screenshots/2026/12/14/09/1.jpeg", "screenshots/2026/12/14/09/2.jpeg", "usage.sqlite"}) {
            const QString path = rootPath() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(name);
        }
        // The destination parent must exist before a check or a move is pointed at it.
        QDir().mkpath(m_place.filePath(QStringLiteral("new")));
    }
    QTemporaryDir m_place;
};
}

TEST_F(DataFolderMoveTest, ChecksConfirmMoveAndReopenTheStoresOnTheNewFolder)
{
    Recorder recorder;
    DataFolderMove move(servicesFor(recorder));
    // The call returns with the state already at checking; the result arrives later through the
    // event loop.
    move.runPreflightChecks(m_place.filePath(QStringLiteral("new")));
    EXPECT_EQ(move.state(), DataFolderMove::State::checking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }));
    // destination() is the place the checks settled on, passed back as a confirming dialog would
    // pass it.
    move.startMove(move.destination());
    EXPECT_EQ(move.state(), DataFolderMove::State::inProgress);
    // Straight after the start the total is still zero; it is filled in later, while the move
    // runs.
    EXPECT_EQ(move.totalFiles(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 10000));
    EXPECT_EQ(move.state(), DataFolderMove::State::succeeded);
    // The two captures and the store file written in SetUp.
    EXPECT_EQ(move.completedFiles(), 3);
    EXPECT_EQ(move.progress(), 1.0);
    // The move places the data folder under its own name inside the chosen parent.
    const QString target = m_place.filePath(QStringLiteral("new/QuillotData"));
    // Recording is held from the start and stays stopped after success.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("hold"), QStringLiteral("stop"), QStringLiteral("close main"),
                                            QStringLiteral("close"), QStringLiteral("reopen at ") + target, QStringLiteral("release")}));
    // A file four folders deep arriving shows the whole tree was carried, not only its top level.
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/screenshots/2026/12/14/09/2.jpeg")));
}

TEST_F(DataFolderMoveTest, AFailedMoveResumesRecordingOnTheOldFolderAndARetryRunsNoChecks)
{
    Recorder recorder;
    // Kept so the setting can be compared after the failure: it must still name this folder.
    const QString old = rootPath();
    // Something in the way where the data folder is to go.
    QDir().mkpath(m_place.filePath(QStringLiteral("new/QuillotData/usage.sqlite")));
    // Calling startMove without running the checks first is the path a retry takes.
    DataFolderMove move(servicesFor(recorder));
    move.startMove(m_place.filePath(QStringLiteral("new")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 10000));
    EXPECT_EQ(move.state(), DataFolderMove::State::failed);
    EXPECT_FALSE(move.failureText().isEmpty());
    // After the failure the stores reopen on the old folder, the hold is released and recording
    // starts again; a success leaves "start" out.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("hold"), QStringLiteral("stop"), QStringLiteral("close main"),
                                            QStringLiteral("close"), QStringLiteral("reopen at ") + old, QStringLiteral("release"),
                                            QStringLiteral("start")}));
    EXPECT_EQ(rootPath(), old);
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/screenshots/2026/12/14/09/1.jpeg")));

    // With the obstacle gone, the same object can be started again, since destination() kept its
    // value through the failure.
    QDir(m_place.filePath(QStringLiteral("new/QuillotData"))).removeRecursively();
    move.startMove(move.destination());
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 10000));
    EXPECT_EQ(move.state(), DataFolderMove::State::succeeded);
}

TEST_F(DataFolderMoveTest, AFailedCheckShowsItsMessageAndReturnsToIdle)
{
    Recorder recorder;
    DataFolderMove move(servicesFor(recorder));
    // A cancelled check is abandoned: its failure shows nothing.
    move.runPreflightChecks(rootPath() + QStringLiteral("/screenshots"));
    // Cancelling while the check runs returns to idle at once, before the check's own work has
    // ended.
    move.cancelMove();
    EXPECT_EQ(move.state(), DataFolderMove::State::idle);
    // Waits half a second for an error that must never come; the late result of the abandoned
    // check is dropped.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !move.preflightError().isEmpty(); }, 500));

    // A destination inside the current data folder fails the checks with a message.
    move.runPreflightChecks(rootPath() + QStringLiteral("/screenshots"));
    EXPECT_EQ(move.state(), DataFolderMove::State::checking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !move.preflightError().isEmpty(); }));
    // A failed check goes back to idle, not to confirmation, and its message stays until it is
    // cleared.
    EXPECT_EQ(move.state(), DataFolderMove::State::idle);
    move.clearPreflightError();
    EXPECT_TRUE(move.preflightError().isEmpty());
    // Running checks, passed or failed, never touches recording or the stores.
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST(DataFolderMoveDialogText, ShortenedPathsAndCounts)
{
    // Paths of up to three parts are shown whole; longer ones keep only their last three parts
    // behind an ellipsis, so six parts become "…/14/09/1765702800.jpeg".
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("text.sqlite"), QStringLiteral("text.sqlite")},
        {QStringLiteral("screenshots/2026/12"), QStringLiteral("screenshots/2026/12")},
        {QStringLiteral("screenshots/2026/12/14"), QStringLiteral("…/2026/12/14")},
        {QStringLiteral("screenshots/2026/12/14/09/1765702800.jpeg"), QStringLiteral("…/14/09/1765702800.jpeg")},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(DataFolderMoveView::shortenPath(path).toStdString(), shown.toStdString());
    // Counts are written without digit grouping.
    EXPECT_EQ(DataFolderMoveView::countsText(0, 43200).toStdString(), "0 of 43200 files");
}

TEST_F(DataFolderMoveTest, StoresStayClosedDuringTheMoveAndReopenWhereTheSettingPoints)
{
    // Both managers open their stores at rootPath() when they are constructed, here under "old".
    NotesManager notes;
    UsageManager usage;
    ASSERT_TRUE(notes.hasConnection());
    ASSERT_TRUE(usage.hasConnection());
    // closeForMove drops the connections until reopen is called.
    notes.closeForMove();
    usage.closeForMove();
    // A note written meanwhile is refused, not written into a file about to be left behind.
    EXPECT_FALSE(notes.addNote(QStringLiteral("during the move"), 1765702800));
    // The record call returns nothing to check; what matters is that it does not bring the
    // connection back, as checked below.
    usage.addRecord(QStringLiteral("org.example.app"), QStringLiteral("1765702800"));
    EXPECT_FALSE(notes.hasConnection());
    EXPECT_FALSE(usage.hasConnection());

    // Pointing the setting at "new" makes rootPath() resolve to "new/QuillotData", which is
    // created as a finished move would leave it.
    Settings::shared().setValue(QString::fromLatin1(kRootPathKey), m_place.filePath(QStringLiteral("new")));
    QDir().mkpath(rootPath());
    // reopen follows the setting as it is now, so the stores open in the new folder and not where
    // they were closed.
    notes.reopen();
    usage.reopen();
    EXPECT_TRUE(notes.addNote(QStringLiteral("after the move"), 1765702800));
    EXPECT_TRUE(QFile::exists(m_place.filePath(QStringLiteral("new/QuillotData/notes.sqlite"))));
    // Both store files now exist in the new folder, the notes store after its first write there.
    EXPECT_TRUE(QFile::exists(m_place.filePath(QStringLiteral("new/QuillotData/usage.sqlite"))));
}

TEST_F(DataFolderMoveTest, TheViewFollowsAFastMoveWithoutARepaintPerFile)
{
    // A thousand extra captures beside the fixture's two bring the total to 1003 files.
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
    // Counts every change notice and, while the move is in progress, checks that the shown count
    // never goes down and never reaches the total before the state changes.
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
    // Fewer than 200 notices for 1003 files means progress is reported about once per five files
    // at most, not once per file.
    EXPECT_LT(changes, 200);
}

TEST(DataFolderMoveDialogText, EveryTextComesFromTheStringTable)
{
    // Only dataFolder is set; the view is built without any check or move being started.
    DataFolderMove::Services services;
    services.dataFolder = [] { return rootPath(); };
    DataFolderMove move(services);
    DataFolderMoveView dialog(move);
    QStringList shown;
    // Gathers every label and button text the view holds right after construction.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        shown << label->text();
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        shown << button->text();
    // A text that starts with the key prefix would be a string-table key shown in place of its
    // text.
    for (const QString& text : shown)
        EXPECT_FALSE(text.startsWith(QLatin1String("settings."))) << text.toStdString();
    EXPECT_TRUE(shown.contains(Strings::text(QStringLiteral("settings.move.confirm.and.move"))));
    EXPECT_TRUE(shown.contains(Strings::text(QStringLiteral("settings.moving.files"))));
    // Shown as written, not as a shortcut on "R".
    EXPECT_TRUE(shown.contains(QStringLiteral("Quit && Relaunch")));
}

TEST_F(DataFolderMoveTest, NoSecondCheckOrMoveWhileOneIsUnderWay)
{
    Recorder recorder;
    DataFolderMove::Services services = servicesFor(recorder);
    // The long start delay keeps the move in progress while the test tries other calls against it.
    services.startDelayMs = 60000;
    DataFolderMove move(services);
    // The canonical form matches the resolved path the checks store as destination().
    const QString chosen = QFileInfo(m_place.filePath(QStringLiteral("new"))).canonicalFilePath();
    QDir().mkpath(m_place.filePath(QStringLiteral("other")));
    move.runPreflightChecks(chosen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }));

    // Captures log lines from here on, so only the refusals below are counted.
    LogCapture logs;
    // A second choice while the first waits for confirmation leaves it as it is.
    move.runPreflightChecks(m_place.filePath(QStringLiteral("other")));
    EXPECT_EQ(move.state(), DataFolderMove::State::confirmationPending);
    EXPECT_EQ(move.destination(), chosen);

    move.startMove(move.destination());
    ASSERT_EQ(move.state(), DataFolderMove::State::inProgress);
    // Mid-move: no new checks, no cancel, no second start.
    move.runPreflightChecks(m_place.filePath(QStringLiteral("other")));
    move.cancelMove();
    move.startMove(m_place.filePath(QStringLiteral("other")));
    QTest::qWait(300);
    // After 300 ms the first move is still the one under way, aimed at the first choice.
    EXPECT_EQ(move.state(), DataFolderMove::State::inProgress);
    EXPECT_EQ(move.destination(), chosen);
    // A single stop shows that the refused second start did not run the move's opening steps
    // again.
    EXPECT_EQ(recorder.events.count(QStringLiteral("stop")), 1);
    // Two of the three refused calls write the under-way line.
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[StorageSettingsView] A move is under way")).size(), 2);
    // The refused check never began, so its start line is absent.
    EXPECT_FALSE(logs.contains(QStringLiteral("[StorageSettingsView] Running pre-flight checks for: ")
                               + m_place.filePath(QStringLiteral("other"))));
}

// A check that takes long (a large data folder, a slow disk) and is cancelled is left to end on
// its own: the next choice starts at once and the window keeps turning meanwhile.
TEST_F(DataFolderMoveTest, ACancelledCheckIsAbandonedNotWaitedFor)
{
    // The slow check holds until the next one is through; waiting for it would last this long.
    static constexpr int kHoldMs = 30000;
    Recorder recorder;
    DataFolderMove::Services services = servicesFor(recorder);
    const QString slow = m_place.filePath(QStringLiteral("slow"));
    const QString quick = QFileInfo(m_place.filePath(QStringLiteral("new"))).canonicalFilePath();
    QDir().mkpath(slow);
    // Shared pointers keep both flags alive for the worker's copy of the lambda, even if the test
    // scope ends before that worker does.
    auto slowStarted = std::make_shared<std::atomic<bool>>(false);
    auto slowMayEnd = std::make_shared<std::atomic<bool>>(false);
    // Only the "slow" destination blocks, sleeping in 5 ms steps until it is released or the hold
    // runs out; any other path answers at once.
    services.environment.availableBytes = [slowStarted, slowMayEnd](const QString& path, QString*) {
        if (path.endsWith(QLatin1String("/slow"))) {
            *slowStarted = true;
            QDeadlineTimer hold(kHoldMs);
            while (!*slowMayEnd && !hold.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::optional<quint64>(1ull << 40);
    };
    DataFolderMove move(services);

    // The ticker fires every 16 ms on the main thread; the longest gap between two ticks shows how
    // long the event loop was kept from running.
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start();

    move.runPreflightChecks(slow);
    // Cancelling only once the slow check is inside the space query makes sure it is still running
    // when it is abandoned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowStarted->load(); }, kHoldMs));
    move.cancelMove();
    QElapsedTimer call;
    call.start();
    // Timed on its own: this call must not wait for the abandoned check to end.
    move.runPreflightChecks(quick);
    const qint64 callMs = call.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }, kHoldMs));
    ticker.stop();
    EXPECT_EQ(move.destination(), quick);
    // Half the hold tells a wait for the abandoned check from the pauses of a loaded machine.
    EXPECT_LT(callMs, kHoldMs / 2);
    EXPECT_LT(longestGapMs, kHoldMs / 2);

    // The abandoned check ends now, its result reaches the window's thread, and changes nothing.
    *slowMayEnd = true;
    // Releases the slow check and waits until the global pool's threads are done, so its result
    // has been posted.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kHoldMs));
    // Delivers that posted result now, so the checks below see whatever it did.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(move.state(), DataFolderMove::State::confirmationPending);
    EXPECT_EQ(move.destination(), quick);
}

TEST_F(DataFolderMoveTest, TheConfirmationNamesAPartialCopyItWillReplace)
{
    // The expected confirmation line, compared verbatim.
    const QString partial = QStringLiteral("QuillotData.incomplete: a partial copy from an earlier move will be replaced.");
    // Only labels visible within the view are collected; a hidden label with the same text does
    // not count.
    const auto shownTexts = [](QWidget& view) {
        QStringList texts;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisibleTo(&view))
                texts << label->text();
        return texts;
    };
    // The pass without a leftover runs first, because the leftover made in the second pass is
    // never removed within the test.
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "a partial copy at the destination" : "none");
        if (leftover)
            QDir().mkpath(m_place.filePath(QStringLiteral("new/QuillotData.incomplete/screenshots")));
        Recorder recorder;
        DataFolderMove move(servicesFor(recorder));
        DataFolderMoveView view(move);
        // Each pass builds a fresh move and view, so the confirmation reflects the destination as
        // it is at that moment.
        move.runPreflightChecks(m_place.filePath(QStringLiteral("new")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }));
        EXPECT_EQ(shownTexts(view).contains(partial), leftover);
    }
}

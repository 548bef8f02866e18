/*
 * Exercises ViewModel, which lists one day's screenshot files, turns their names into epoch
 * seconds and HH:MM labels, groups neighbouring shots into application runs, builds the time axis
 * and notes, and deletes files. The fixture builds a UsageManager and a NotesManager, hands both
 * by reference to a fresh ViewModel, and points it at noon of the fixed day. Each test writes
 * files into a scratch data folder through DayFolderBuilder, loads the day, and checks the
 * published lists, the order of signals and log lines captured through KRLogger. The background
 * tests poll with QTest::qWaitFor, which spins the event loop so results queued from the worker
 * can land. Settings keys and the data folder are cleared after every test, so no test depends on
 * another's state.
 */
#include "capture/AppListManager.h"
#include "capture/DataFolder.h"
#include "capture/DateHelpers.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "support/DayFolderBuilder.h"
#include "support/LogCapture.h"
#include "support/TestAppColors.h"
#include "timeline/ViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

using namespace DayFolderBuilder;

using namespace TestAppColors;

namespace {

// The one day every shot is placed on; at() turns a local time of this day into epoch seconds.
const QDate kDay(2024, 3, 7);

// Puts the fields in the order the expectations read them, start, end, colour, identifier, so each
// expected run fits on one short call.
ApplicationRun run(qint64 start, qint64 end, std::optional<QColor> color, const QString& identifier)
{
    return ApplicationRun{start, end, color, identifier};
}

// Every test starts from a new model, so selection, notes and the learnt namehash never carry over
// between tests.
class ViewModelTest : public ::testing::Test {
protected:
    // Set once for the suite, before any model or manager exists.
    static void SetUpTestSuite() { qputenv("QUILLOT_PLATFORM", "fake"); }

    void SetUp() override
    {
        // A fixed zone makes localSeconds and the model's HH:MM labels agree on every machine;
        // tzset makes the C runtime reread TZ, since changing the variable alone does not.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // Creates the screenshots base under the current data root before the model is built, so
        // shot writes and day reads have a folder to work in.
        QDir().mkpath(DataFolder::screenshotsPath());
        makeModel();
    }

    void TearDown() override
    {
        // The model goes first, ahead of the files and settings it reads.
        dropModel();
        // This pass removes the root as it stands, which may be one a test set through
        // kRootPathKey.
        QDir(rootPath()).removeRecursively();
        // Keys a test may have set are removed so the next test reads their defaults.
        Settings::shared().remove(SettingsKey::notesOnTimelineEnabled);
        Settings::shared().remove(SettingsKey::betaChannelUpdatesEnabled);
        Settings::shared().remove(QString::fromLatin1(kRootPathKey));
        // Removing kRootPathKey sends rootPath() back to its default, so this second pass clears
        // that folder as well.
        QDir(rootPath()).removeRecursively();
    }

    // The managers are made before the model, which holds references to them; dropModel resets in
    // reverse so the model never outlives either.
    void makeModel()
    {
        usage = std::make_unique<UsageManager>();
        notes = std::make_unique<NotesManager>();
        model = std::make_unique<ViewModel>(*usage, *notes);
        // testColor gives every colour the expectations name, such as kRed for kA, kBlue for kB
        // and kOrange for the "x" runs.
        model->setColorSource(testColor);
        // Noon keeps the selected moment well inside the day, so day-folder lookups fall on this
        // day whatever its hour.
        model->setSelectedDate(QDateTime(kDay, QTime(12, 0), Qt::LocalTime));
    }

    void dropModel()
    {
        model.reset();
        notes.reset();
        usage.reset();
    }

    // For example at(9, 10) is 09:10:00 on kDay in local time, as epoch seconds.
    qint64 at(int hour, int minute, int second = 0) const { return localSeconds(kDay, hour, minute, second); }

    // Writes the shot and, when given, its usage row.
    QString shot(qint64 t, const std::optional<QString>& identifier = std::nullopt)
    {
        // The usage row is keyed by the decimal seconds string, the same key the model later reads
        // back into namehash.
        if (identifier)
            usage->addRecord(*identifier, QString::number(t));
        // The file gets the plain "<seconds>.jpeg" name in its hour folder, the one form that
        // yields a timestamp.
        return writeShot(t);
    }

    // The forced single-day load runs on the calling thread, so its results can be checked as soon
    // as it returns.
    void load() { model->loadAndSortImages(true); }

    std::unique_ptr<UsageManager> usage;
    std::unique_ptr<NotesManager> notes;
    std::unique_ptr<ViewModel> model;
};

TEST_F(ViewModelTest, ListsTheDayInNameOrderWithFiltersAndLabels)
{
    // t4 sits one second before 11:00 yet its label is "10:59": labels keep the minute and drop
    // the seconds.
    const qint64 t1 = at(9, 10), t2 = at(9, 11), t3 = at(10, 0), t4 = at(10, 59, 59);
    const QString p1 = shot(t1), p2 = shot(t2), p3 = shot(t3), p4 = shot(t4);
    // A temp name, a text file and a ".bak" file in the same hour folder must not be listed.
    writeNamed(t1, QString::number(t1 + 30) + "-tempuncompressed.jpeg");
    writeNamed(t1, "readme.txt");
    writeNamed(t1, "cover.jpeg.bak");
    // Upper-case ".PNG" and ".jpg" names are listed, but their names give no number, so their
    // timestamp is 0.
    const QString upperPng = writeNamed(t2, QString::number(t2 + 30) + ".PNG");
    const QString jpg = writeNamed(t3, QString::number(t3 + 30) + ".jpg");
    // A neighbouring day never shows up.
    shot(localSeconds(kDay.addDays(1), 9, 10));

    LogCapture logs;
    load();

    // Name order matches time order here because every number has the same digit count:
    // "<t2+30>.PNG" sorts just after "<t2>.jpeg".
    EXPECT_EQ(model->imagePaths(), (QStringList{p1, p2, upperPng, p3, jpg, p4}));
    EXPECT_EQ(model->timestamps(), (QList<qint64>{t1, t2, 0, t3, 0, t4}));
    // Names that give no number are labelled with the moment 0, 01:00 in Berlin.
    EXPECT_EQ(model->timestampsHHMM(), (QStringList{"09:10", "09:11", "01:00", "10:00", "01:00", "10:59"}));
    // Day folders sit at screenshots/YYYY/MM/DD under the data root.
    const QString dayFolder = rootPath() + "/screenshots/2024/03/07";
    // A single-day load logs exactly these three lines in this order and nothing else under the
    // prefix.
    EXPECT_EQ(logs.withPrefix("[ViewModel]"),
              (QStringList{"[ViewModel] ⚠️ loadAndSortImages (force single day: true)", "[ViewModel] currentSelectedDate: 2024/03/07",
                           "[ViewModel] pathString: " + dayFolder}));
}

TEST_F(ViewModelTest, FileNamesGiveEpochSecondsOnlyForPlainJpegNames)
{
    struct Case {
        QString path;
        qint64 seconds;
        QString label;
    };
    const qint64 t = at(8, 5);
    // A trailing slash, a leading '+' and a minus sign all parse; -3600 is one hour before the
    // epoch, which is 00:00 in this zone. Upper-case ".JPEG", ".jpg", an empty stem, an inner
    // space and a number past the qint64 range all give 0.
    const std::vector<Case> cases{
        {"/a/b/" + QString::number(t) + ".jpeg", t, "08:05"},
        {"/a/b/" + QString::number(t) + ".jpeg/", t, "08:05"},
        {QString::number(t) + ".jpeg", t, "08:05"},
        {"/a/+" + QString::number(t) + ".jpeg", t, "08:05"},
        {"/a/-3600.jpeg", -3600, "00:00"},
        {"/a/" + QString::number(t) + ".JPEG", 0, "01:00"},
        {"/a/" + QString::number(t) + ".jpg", 0, "01:00"},
        {"/a/.jpeg", 0, "01:00"},
        {"/a/12 34.jpeg", 0, "01:00"},
        {"/a/99999999999999999999.jpeg", 0, "01:00"},
    };
    // The path is streamed into each failure so the failing case can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(model->imageTimestamp(c.path), c.seconds) << c.path.toStdString();
        EXPECT_EQ(model->timeLabel(c.path), c.label) << c.path.toStdString();
    }

    LogCapture logs;
    // A path of slashes only gives 0 and logs error 2; an empty path's label is "ERROR" and logs
    // error 1; the lines come in call order.
    EXPECT_EQ(model->imageTimestamp("///"), 0);
    EXPECT_EQ(model->timeLabel(""), "ERROR");
    EXPECT_EQ(logs.withPrefix("[ViewModel]"), (QStringList{"[ViewModel] imagePaths are not in the proper format (error 2)",
                                                           "[ViewModel] imagePaths are not in the proper format (error 1)"}));
}

TEST_F(ViewModelTest, UsageRangeTakesInFirstAndLastShotAndLoadKeepsSelection)
{
    const qint64 t0 = at(9, 0, 30);
    // Identifiers run A, A, B, B, A, so the two A stretches are split by B and must stay separate
    // runs.
    for (int i = 0; i < 5; ++i)
        shot(t0 + 60 * i, i == 2 || i == 3 ? kB : kA);
    // Index 7 lies past the five shots; the load keeps it as is and emits no change.
    model->setSelectedImageIndex(7);
    QSignalSpy indexSpy(model.get(), &ViewModel::selectedImageIndexChanged);

    LogCapture logs;
    load();

    // Every shot gets an entry, keyed by its seconds string, the day's first and last included.
    EXPECT_EQ(model->namehash(), (NameHash{{QString::number(t0), kA},
                                           {QString::number(t0 + 60), kA},
                                           {QString::number(t0 + 120), kB},
                                           {QString::number(t0 + 180), kB},
                                           {QString::number(t0 + 240), kA}}));
    // The usage search spans from the first shot's seconds to the last's, both ends included.
    EXPECT_TRUE(logs.contains("[UsageManager] Searching for usage for timestamps: [" + QString::number(t0) + ", "
                              + QString::number(t0 + 240) + "]"));
    // The load keeps a selection even when it points past the list.
    EXPECT_EQ(model->selectedImageIndex(), 7);
    EXPECT_EQ(indexSpy.count(), 0);
    // The day's first and last shot have their application like every other.
    EXPECT_EQ(model->boxpairs(), (QList<ApplicationRun>{run(t0, t0 + 60, kRed, kA), run(t0 + 120, t0 + 180, kBlue, kB),
                                                          run(t0 + 240, t0 + 240, kRed, kA)}));

    // A later load of another day keeps what was learnt: keys are moments, so nothing clashes.
    model->setSelectedDate(QDateTime(kDay.addDays(-1), QTime(12, 0), Qt::LocalTime));
    // The previous day has no folder, so this load lists nothing.
    load();
    // The five entries survive: namehash is merged into on each load, not replaced.
    EXPECT_EQ(model->namehash().size(), 5);
    EXPECT_TRUE(model->imagePaths().isEmpty());
}

TEST_F(ViewModelTest, MissingDayIsEmptyAndSaysSo)
{
    // An index of 3 with nothing to show checks that an empty load keeps the selection too.
    model->setSelectedImageIndex(3);
    LogCapture logs;
    load();

    // With no day folder every published list stays empty and both axis ends are 0.
    EXPECT_TRUE(model->imagePaths().isEmpty());
    EXPECT_TRUE(model->timestamps().isEmpty());
    EXPECT_TRUE(model->timestampsHHMM().isEmpty());
    EXPECT_TRUE(model->timestampsForTimeDisplay().isEmpty());
    EXPECT_EQ(model->timelineStartTimestamp(), 0);
    EXPECT_EQ(model->timelineEndTimestamp(), 0);
    EXPECT_TRUE(model->boxpairs().isEmpty());
    EXPECT_EQ(model->selectedImageIndex(), 3);
    // No path is given for the kept index, since the list is empty.
    EXPECT_FALSE(model->selectedImagePath().has_value());
    // Exactly one error line is logged for the absent folder.
    EXPECT_EQ(logs.withPrefix("[ViewModel] Error: ").size(), 1);
    // The usage lookup is skipped and says so when there are no timestamps.
    EXPECT_TRUE(logs.contains("[ViewModel] No timestamps to search for metadata"));
}

TEST_F(ViewModelTest, PublishedValuesAnnounceInLoadOrder)
{
    shot(at(9, 0), kA);
    shot(at(9, 1), kA);
    shot(at(9, 2), kA);
    // Notes are read during a load only with this setting on; the note at 09:01 lies within the
    // axis.
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    notes->addNote("n", at(9, 1));

    QStringList order;
    // Each watched signal appends its name; the lambda captures the list by reference and the name
    // as a pointer to its string literal.
    const auto watch = [&](auto signal, const char* name) { QObject::connect(model.get(), signal, [&order, name] { order << name; }); };
    watch(&ViewModel::imagePathsChanged, "imagePaths");
    watch(&ViewModel::timestampsHHMMChanged, "timestampsHHMM");
    watch(&ViewModel::timestampsChanged, "timestamps");
    watch(&ViewModel::namehashChanged, "namehash");
    watch(&ViewModel::notesChanged, "notes");
    watch(&ViewModel::timestampsForTimeDisplayChanged, "ticks");
    watch(&ViewModel::timelineStartTimestampChanged, "start");
    watch(&ViewModel::timelineEndTimestampChanged, "end");
    watch(&ViewModel::boxpairsChanged, "boxpairs");
    load();
    // A single load announces in this order, and notesChanged fires twice within it.
    EXPECT_EQ(order, (QStringList{"imagePaths", "timestampsHHMM", "timestamps", "namehash", "notes", "notes", "ticks", "start", "end",
                                  "boxpairs"}));
}

TEST_F(ViewModelTest, NotesFollowTheSettingAndTheAxisRange)
{
    // Shots 09:10 .. 17:00: the axis runs 09:00 .. 18:00.
    const qint64 first = at(9, 10), last = at(17, 0);
    shot(first);
    shot(last);
    // The axis runs from 09:00 to 18:00: 08:59:59 falls before it, 09:05 lies inside though before
    // the first shot, 18:00 sits on the end and counts, while 18:00:01 and the next morning are
    // past it.
    notes->addNote("before the axis", at(8, 59, 59));
    notes->addNote("left of the first shot", at(9, 5));
    notes->addNote("at the axis end", at(18, 0));
    notes->addNote("past the axis", at(18, 0, 1));
    notes->addNote("next morning", last + 84000);

    // Off: a load leaves the notes as they were.
    const QList<Note> kept{Note{std::nullopt, 1.0, "kept"}};
    // With the setting off, a load leaves whatever notes were set by hand.
    model->setNotes(kept);
    load();
    EXPECT_EQ(model->notes(), kept);

    // On: rebuilt from empty, newest row first.
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    // The model reads the setting through Settings::shared(), so the value just stored is seen at
    // once.
    EXPECT_TRUE(model->notesOnTimelineEnabled());
    load();
    ASSERT_EQ(model->timelineStartTimestamp(), double(at(9, 0)));
    ASSERT_EQ(model->timelineEndTimestamp(), double(at(18, 0)));
    // Two of the five notes fall in [09:00, 18:00], both ends included.
    ASSERT_EQ(model->notes().size(), 2);
    // The first fields are 3 and 2 because these were the third and second notes added.
    EXPECT_EQ(model->notes()[0], (Note{3, double(at(18, 0)), "at the axis end"}));
    EXPECT_EQ(model->notes()[1], (Note{2, double(at(9, 5)), "left of the first shot"}));

    // On, and a day without shots: emptied.
    model->setSelectedDate(QDateTime(kDay.addDays(-3), QTime(12, 0), Qt::LocalTime));
    // Three days earlier has no shots, hence no axis, and the notes list is emptied rather than
    // kept.
    load();
    EXPECT_TRUE(model->notes().isEmpty());
}

TEST_F(ViewModelTest, ABackgroundLoadReadsTheDaysNotesOnItsWorker)
{
    shot(at(9, 10), kA);
    shot(at(17, 0), kA);
    notes->addNote("standup", at(10, 0));
    const QList<Note> kept{Note{std::nullopt, 1.0, "kept"}};
    // Each case gives the notes shown after the background load and, for every notes query,
    // whether it ran on the window's thread; with notes off no query is made.
    const struct {
        bool notesOn;
        QStringList shown;
        QList<bool> queriesOnTheWindowsThread;
    } cases[] = {
        {true, {"standup"}, {false}},
        {false, {"kept"}, {}},
    };
    for (const auto& c : cases) {
        Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, c.notesOn);
        // The hand-set notes show what a load leaves in place when it does not read notes.
        model->setNotes(kept);
        QMutex mutex;
        QList<bool> queriesOnTheWindowsThread;
        // The query text shows up in the log, so the sink records from which thread it was issued;
        // the mutex guards the list because the sink runs on the worker.
        KRLogger::shared().setSink([&](const QString& line) {
            if (!line.contains("SELECT * FROM notes"))
                return;
            QMutexLocker lock(&mutex);
            queriesOnTheWindowsThread << (QThread::currentThread() == qApp->thread());
        });
        // false here asks for a load that is not forced to a single day.
        model->loadAndSortImagesInBackground(false);
        // Polling spins the event loop, which lets the worker's queued result land, for up to ten
        // seconds.
        const bool loaded = QTest::qWaitFor([&] { return !model->isLoadingInBackground(); }, 10000);
        // The sink is reset before the mutex and the list it captures go out of scope.
        KRLogger::shared().setSink({});
        ASSERT_TRUE(loaded) << c.notesOn;
        QStringList shown;
        for (const Note& note : model->notes())
            shown << note.note;
        EXPECT_EQ(shown, c.shown) << c.notesOn;
        EXPECT_EQ(queriesOnTheWindowsThread, c.queriesOnTheWindowsThread) << c.notesOn;
    }
}

TEST_F(ViewModelTest, SwitchingNotesOnShowsTheShownDaysNotesWithoutADayChange)
{
    shot(at(9, 10));
    shot(at(17, 0));
    notes->addNote("standup", at(10, 0));
    // The setting is off, so this load reads no notes.
    load();
    ASSERT_TRUE(model->notes().isEmpty());

    QStringList order;
    QObject::connect(model.get(), &ViewModel::notesChanged, [&] { order << "notes"; });
    QObject::connect(model.get(), &ViewModel::notesOnTimelineEnabledChanged, [&] { order << "setting"; });
    // Turning the setting on is enough to start a notes read for the day already shown, with no
    // new load.
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notes().isEmpty(); }, 10000)) << "the notes came only with the next day change";
    ASSERT_EQ(model->notes().size(), 1);
    EXPECT_EQ(model->notes()[0].note, "standup");
    // notesChanged must come after the setting's own signal, so the strip is redrawn with the
    // notes already present.
    EXPECT_EQ(order.last(), "notes") << "the strip redraws once the notes are in place";

    // Off again: the notes stay as they are (the strip no longer draws them).
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, false);
    // The short wait lets any queued work run before checking that turning the setting off drops
    // nothing.
    QTest::qWait(50);
    EXPECT_EQ(model->notes().size(), 1);
}

// The notes the setting brings are read on the day reads' worker, whether it came on with a day
// shown or while one was being read, and they land only while they are still the shown day's.
TEST_F(ViewModelTest, NotesSwitchedOnAreReadOffTheWindowsThread)
{
    shot(at(9, 10), kA);
    shot(at(17, 0), kA);
    const QDateTime otherDay(kDay.addDays(1), QTime(12, 0), Qt::LocalTime);
    shot(localSeconds(kDay.addDays(1), 9, 0), kA);
    notes->addNote("standup", at(10, 0));
    notes->addNote("other day", localSeconds(kDay.addDays(1), 9, 0));
    const auto setNotesOn = [](bool on) { Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, on); };
    const auto shownNotes = [](const ViewModel& m) {
        QStringList shown;
        for (const Note& note : m.notes())
            shown << note.note;
        return shown;
    };

    const struct {
        const char* what;
        // The setting comes on while a day read is under way, else with the day shown.
        bool whileTheDayIsRead;
        // Done before the notes read can land; none: the read lands.
        std::function<void(ViewModel&)> meanwhile;
        QStringList shown;
    } cases[] = {
        {"with the day shown", false, nullptr, {"standup"}},
        {"while the day was read", true, nullptr, {"standup"}},
        {"then off again", false, [&](ViewModel&) { setNotesOn(false); }, {}},
        {"then another day loaded", false, [&](ViewModel& m) { m.setSelectedDate(otherDay); m.loadAndSortImages(false); },
         {"other day"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh model with the setting off and the day loaded, so no
        // earlier notes read is still pending.
        setNotesOn(false);
        dropModel();
        makeModel();
        load();
        ASSERT_TRUE(model->notes().isEmpty()) << c.what;

        QMutex mutex;
        QList<bool> queriesOnTheWindowsThread;
        // exchange keeps the setting from being switched more than once per case, even if the
        // worker logs the load line again.
        std::atomic<bool> switched = false;
        // A load on the spot (which tests alone ask for) reads on this thread as it should.
        std::atomic<bool> loadingOnTheSpot = false;
        // The model serves as the context object, so the posted lambda runs on the window's thread
        // while the worker is still inside the day read.
        QPointer<ViewModel> target(model.get());
        KRLogger::shared().setSink([&](const QString& line) {
            const bool onTheWindowsThread = QThread::currentThread() == qApp->thread();
            // Queries made by the on-the-spot load inside meanwhile run on this thread on purpose
            // and are left out of the check.
            if (line.contains("SELECT * FROM notes") && !(onTheWindowsThread && loadingOnTheSpot)) {
                QMutexLocker lock(&mutex);
                queriesOnTheWindowsThread << onTheWindowsThread;
            }
            // The day read has begun with the setting off: it comes on before the read lands.
            if (c.whileTheDayIsRead && !onTheWindowsThread && line.contains("loadAndSortImages") && !switched.exchange(true))
                QMetaObject::invokeMethod(target, [&] { setNotesOn(true); });
        });
        if (c.whileTheDayIsRead) {
            model->loadAndSortImagesInBackground(false);
            // Both must hold: the setting was switched during the read and the background load has
            // finished.
            ASSERT_TRUE(QTest::qWaitFor([&] { return switched && !model->isLoadingInBackground(); }, 10000)) << c.what;
        } else {
            setNotesOn(true);
            // The notes are still empty right after the switch, so the read was not made on the
            // spot.
            EXPECT_TRUE(model->notes().isEmpty()) << c.what << ": read on the spot";
        }
        bool settled = false;
        QStringList shownAfterwards;
        if (!c.meanwhile) {
            // With nothing in between, the pending notes read must land on its own.
            settled = QTest::qWaitFor([&] { return !model->notes().isEmpty(); }, 10000);
        } else {
            loadingOnTheSpot = true;
            // The flag is raised only around meanwhile, so any query made in it is not counted.
            c.meanwhile(*model);
            loadingOnTheSpot = false;
            // Every later landing is recorded, so a notes read of the earlier state landing late
            // would show "standup" here.
            QObject::connect(model.get(), &ViewModel::notesChanged, [&] { shownAfterwards << shownNotes(*model); });
            // The reads queue on one worker: the landing of a day read asked for now comes after
            // that of the notes read.
            model->loadAndSortImagesInBackground(false);
            settled = QTest::qWaitFor([&] { return !model->isLoadingInBackground(); }, 10000);
        }
        KRLogger::shared().setSink({});
        ASSERT_TRUE(settled) << c.what;
        EXPECT_EQ(shownNotes(*model), c.shown) << c.what;
        // "then off again" must end with no notes, and "then another day loaded" with that day's
        // note only.
        EXPECT_FALSE(shownAfterwards.contains("standup")) << c.what << ": a notes read left behind landed";
        QMutexLocker lock(&mutex);
        // Apart from the excluded on-the-spot loads, every notes query ran off the window's
        // thread.
        EXPECT_FALSE(queriesOnTheWindowsThread.contains(true)) << c.what;
    }
}

TEST_F(ViewModelTest, NamesGivingZeroStayListedButOutOfAxisAndRuns)
{
    const qint64 t1 = at(9, 10), t2 = at(9, 11);
    // "00" sorts first and "23" last: unguarded, the axis would start in 1970 and the usage
    // range would end at "0".
    const QString early = writeNamed(at(0, 5), "capture.png");
    shot(t1, kA);
    shot(t1 + 30, kA);
    shot(t2, kA);
    const QString late = writeNamed(at(23, 5), "zz.PNG");

    // Five entries: the two zero names and the three shots.
    load();
    ASSERT_EQ(model->imagePaths().size(), 5);
    EXPECT_EQ(model->imagePaths().first(), early);
    EXPECT_EQ(model->imagePaths().last(), late);
    EXPECT_EQ(model->timestamps().first(), 0);
    EXPECT_EQ(model->timestamps().last(), 0);
    // The zero names are left out of the axis, so it runs on whole hours around 09:10 to 09:11,
    // that is 09:00 to 10:00, with a tick every half hour.
    EXPECT_EQ(model->timelineStartTimestamp(), double(at(9, 0)));
    EXPECT_EQ(model->timelineEndTimestamp(), double(at(10, 0)));
    EXPECT_EQ(model->timestampsForTimeDisplay(), (QList<double>{double(at(9, 0)), double(at(9, 30)), double(at(10, 0))}));
    EXPECT_EQ(model->namehash().value(QString::number(t1 + 30)), kA);
    // The three A shots at t1, t1 + 30 and t2 form one run from t1 to t2.
    EXPECT_EQ(model->boxpairs(), (QList<ApplicationRun>{run(t1, t2, kRed, kA)}));

    // A day of nothing but such names has no axis and no runs at all.
    model->setSelectedDate(QDateTime(kDay.addDays(1), QTime(12, 0), Qt::LocalTime));
    // The next day holds only one zero name.
    writeNamed(localSeconds(kDay.addDays(1), 8, 0), "x.png");
    load();
    EXPECT_EQ(model->imagePaths().size(), 1);
    EXPECT_TRUE(model->timestampsForTimeDisplay().isEmpty());
    // With no placeable shot the axis has no ticks and zero length.
    EXPECT_EQ(model->timelineEndTimestamp() - model->timelineStartTimestamp(), 0);
    EXPECT_TRUE(model->boxpairs().isEmpty());
}

TEST_F(ViewModelTest, NamesFarFromTheShownDayStayListedButOutOfAxisAndRuns)
{
    const qint64 t1 = at(9, 10), t2 = at(9, 40);
    shot(t1);
    shot(t2);
    // A shot taken before a move to a time zone two hours ahead: its folder is still this day.
    const qint64 beforeMove = localSeconds(kDay.addDays(-1), 22, 0);
    struct Case {
        std::string name;
        qint64 folderMoment;
        QString fileName;
        QList<qint64> placed;
    };
    // Each odd name is written into an hour folder of the shown day; placed lists the moments
    // expected on the axis and as run starts, shown both through timeAxis and through each run's
    // start.
    const std::vector<Case> cases{
        {"a name giving 1 sorts first: the axis would start in 1970", at(0, 5), "1.jpeg", {t1, t2}},
        {"eleven digits sort last: the axis would run to the year 5138", at(23, 5), "99999999999.jpeg", {t1, t2}},
        {"a name in milliseconds", at(23, 5), QString::number(t2) + "123.jpeg", {t1, t2}},
        {"the largest number: the axis end would overflow", at(23, 5), "9223372036854775807.jpeg", {t1, t2}},
        {"a shot within a day of the shown day stays on the axis", at(0, 5), QString::number(beforeMove) + ".jpeg",
         {beforeMove, t1, t2}},
    };
    for (const Case& c : cases) {
        const QString odd = writeNamed(c.folderMoment, c.fileName);
        load();
        EXPECT_EQ(model->imagePaths().size(), 3) << c.name;
        EXPECT_TRUE(model->imagePaths().contains(odd)) << c.name;
        // timeAxis from the support code gives the ticks and both ends the model should build from
        // the placed moments.
        const TimeAxis expected = timeAxis(c.placed);
        EXPECT_EQ(model->timestampsForTimeDisplay(), expected.ticks) << c.name;
        EXPECT_EQ(model->timelineStartTimestamp(), expected.start) << c.name;
        EXPECT_EQ(model->timelineEndTimestamp(), expected.end) << c.name;
        QList<qint64> runStarts;
        for (const ApplicationRun& r : model->boxpairs())
            runStarts.append(r.start);
        EXPECT_EQ(runStarts, c.placed) << c.name;
        // The odd file is removed after each case, so each case lists only t1, t2 and its own odd
        // name.
        QFile::remove(odd);
    }

    // Appended, such a name joins the lists but neither the runs nor the axis.
    load();
    const QList<ApplicationRun> runs = model->boxpairs();
    // An appended moment far from the day grows the timestamps but adds no run and moves no axis
    // end.
    model->appendImage(writeNamed(at(23, 5), "99999999999.jpeg"), 99999999999, kA);
    EXPECT_EQ(model->timestamps().size(), 3);
    EXPECT_EQ(model->boxpairs(), runs);
    EXPECT_EQ(model->timelineEndTimestamp(), timeAxis({t1, t2}).end);
}

TEST_F(ViewModelTest, DataFolderWithSpacesAndAccentsLoadsAndDeletes)
{
    // The model is dropped before the root changes, so the next one is built under the new root.
    dropModel();
    const QString parent = QDir::homePath() + QStringLiteral("/Mes Données/été 2024");
    // Spaces and accents in the root check that paths are built and removed without mangling.
    Settings::shared().setValue(QString::fromLatin1(kRootPathKey), parent);
    ASSERT_TRUE(rootPath().startsWith(parent));
    QDir().mkpath(DataFolder::screenshotsPath());
    makeModel();

    const QString p1 = shot(at(9, 0), kA), p2 = shot(at(9, 1), kA), p3 = shot(at(9, 2), kA);
    load();
    EXPECT_EQ(model->imagePaths(), (QStringList{p1, p2, p3}));
    EXPECT_EQ(model->namehash().value(QString::number(at(9, 1))), kA);
    // The three shots share the 09 hour folder, so the day folder holds one entry; the hour of the
    // given date does not matter.
    EXPECT_EQ(model->dayFolderImageCount(QDateTime(kDay, QTime(1, 0), Qt::LocalTime)), 1);

    LogCapture logs;
    // Index 1 is p2 in name order.
    model->setSelectedImageIndex(1);
    model->deleteSelectedImage();
    EXPECT_FALSE(QFileInfo::exists(p2));
    model->deleteImageFile(p3);
    EXPECT_FALSE(QFileInfo::exists(p3));
    // Each delete logs one line naming the full path.
    EXPECT_EQ(logs.withPrefix("[ViewModel]"), (QStringList{"[ViewModel] Deleting: " + p2, "[ViewModel] Deleting: " + p3}));
    load();
    // Only p1 remains once the folder is read again.
    EXPECT_EQ(model->imagePaths(), QStringList{p1});
}

TEST_F(ViewModelTest, DeleteSelectedChecksTheIndexAgainstTheList)
{
    const QString p1 = shot(at(9, 0)), p2 = shot(at(9, 1));
    load();
    LogCapture logs;
    // Both -1 and indices at or past the two-image list give no path, so the delete does nothing
    // and logs nothing.
    for (const int index : {-1, 2, 40}) {
        model->setSelectedImageIndex(index);
        EXPECT_FALSE(model->selectedImagePath().has_value()) << index;
        model->deleteSelectedImage();
    }
    EXPECT_TRUE(QFileInfo::exists(p1));
    EXPECT_TRUE(QFileInfo::exists(p2));
    EXPECT_TRUE(logs.withPrefix("[ViewModel]").isEmpty());

    model->setSelectedImageIndex(0);
    EXPECT_EQ(model->selectedImagePath(), p1);
    // Index 0 is p1, which this call removes from disk.
    model->deleteSelectedImage();
    EXPECT_FALSE(QFileInfo::exists(p1));
    // Only the file goes: the lists wait for the caller's reload.
    EXPECT_EQ(model->imagePaths(), (QStringList{p1, p2}));
}

TEST_F(ViewModelTest, FailedRemovalsAreLoggedNotAnnouncedAsDeleted)
{
    const QString p1 = shot(at(9, 0));
    load();
    // The file is removed behind the model's back, so the delete that follows fails.
    QFile::remove(p1);

    LogCapture logs;
    model->setSelectedImageIndex(0);
    model->deleteSelectedImage();
    model->deleteImageFile(p1 + ".missing");
    const QStringList lines = logs.withPrefix("[ViewModel]");
    // Three lines: the attempt on p1, its failure, and a message for the path that never existed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "[ViewModel] Deleting: " + p1);
    EXPECT_FALSE(lines[1].startsWith("[ViewModel] Deleting"));
    EXPECT_FALSE(lines[2].startsWith("[ViewModel] Deleting"));
    // The last line carries text after the prefix, not just the prefix.
    EXPECT_GT(lines[2].size(), QString("[ViewModel] ").size());
}

TEST_F(ViewModelTest, AppendExtendsOrStartsRuns)
{
    // Loaded: the last shot has no identifier.
    const qint64 t0 = at(9, 0);
    shot(t0, kA);
    shot(t0 + 60, kA);
    // The shot with no usage row becomes a run named "x" in kOrange.
    shot(t0 + 120);
    load();
    ASSERT_EQ(model->boxpairs(), (QList<ApplicationRun>{run(t0, t0 + 60, kRed, kA), run(t0 + 120, t0 + 120, kOrange, "x")}));
    // The selection is set before the appends to show they leave it alone.
    model->setSelectedImageIndex(2);

    struct Step {
        qint64 t;
        std::optional<QString> identifier;
    };
    const std::vector<Step> steps{
        {t0 + 240, kA},             // other colour than the "x" run: new run
        {t0 + 360, kA},             // 120 s later, same application: extends
        {t0 + 481, kA},             // 121 s later: new run
        {t0 + 500, kSameColourAsA}, // same colour, other application: new run
        {t0 + 560, std::nullopt},   // no application: new "x" run
        {t0 + 620, std::nullopt},   // and an appended "x" joins it, which a load never does
    };
    // Each append passes the path, the moment and the identifier as the capture side would.
    for (const Step& s : steps)
        model->appendImage(writeShot(s.t), s.t, s.identifier);

    EXPECT_EQ(model->boxpairs(),
              (QList<ApplicationRun>{run(t0, t0 + 60, kRed, kA), run(t0 + 120, t0 + 120, kOrange, "x"),
                                     run(t0 + 240, t0 + 360, kRed, kA), run(t0 + 481, t0 + 481, kRed, kA),
                                     run(t0 + 500, t0 + 500, kRed, kSameColourAsA), run(t0 + 560, t0 + 620, kOrange, "x")}));
    // Nine entries: the three loaded shots and six appended ones.
    EXPECT_EQ(model->imagePaths().size(), 9);
    EXPECT_EQ(model->timestamps().last(), t0 + 620);
    // t0 + 620 is 09:10:20, labelled "09:10".
    EXPECT_EQ(model->timestampsHHMM().last(), "09:10");
    // An append with no identifier is recorded under "x" in namehash.
    EXPECT_EQ(model->namehash().value(QString::number(t0 + 620)), "x");
    // The axis end stays at 10:00 since 09:10 lies within it.
    EXPECT_EQ(model->timelineEndTimestamp(), double(at(10, 0)));
    // Appending leaves the selected index where it was.
    EXPECT_EQ(model->selectedImageIndex(), 2);

    // Loaded from the store by a model that did not see them arrive, the "x" pair splits again.
    dropModel();
    makeModel();
    load();
    // A load never joins "x" shots, so each becomes a run of its own.
    EXPECT_EQ(model->boxpairs().last(), run(t0 + 620, t0 + 620, kOrange, "x"));
    EXPECT_EQ(model->boxpairs()[model->boxpairs().size() - 2], run(t0 + 560, t0 + 560, kOrange, "x"));
}

TEST_F(ViewModelTest, AppendToADayWithoutRunsReloadsAndAfterASingleShotDayStartsANewRun)
{
    const qint64 t0 = at(9, 0);
    // An empty day gives no runs to extend.
    load();
    ASSERT_TRUE(model->boxpairs().isEmpty());

    // The first shot of the day: the whole day is read from the store, the new file with it,
    // off the UI thread (the capture is listed at once, its runs come with the read).
    LogCapture logs;
    // dayLoaded marks when the day read started by the append has landed.
    QSignalSpy loaded(model.get(), &ViewModel::dayLoaded);
    const QString p0 = writeShot(t0);
    model->appendImage(p0, t0, kA);
    // The path is listed at once, before the read returns.
    EXPECT_EQ(model->imagePaths(), QStringList{p0});
    EXPECT_TRUE(model->boxpairs().isEmpty());
    // QSignalSpy::wait runs the event loop until dayLoaded arrives or the default timeout runs
    // out.
    ASSERT_TRUE(loaded.wait());
    EXPECT_EQ(model->imagePaths(), QStringList{p0});
    // The run the read gives has no colour and the identifier "?".
    EXPECT_EQ(model->boxpairs(), (QList<ApplicationRun>{run(t0, t0, std::nullopt, "?")}));
    // The append and the read it starts log two warning lines in all.
    EXPECT_EQ(logs.withPrefix("[ViewModel] ⚠️").size(), 2);

    // The single-shot run has no colour: nothing ever joins it.
    model->appendImage(writeShot(t0 + 60), t0 + 60, kA);
    EXPECT_EQ(model->boxpairs(), (QList<ApplicationRun>{run(t0, t0, std::nullopt, "?"), run(t0 + 60, t0 + 60, kRed, kA)}));
    // The axis, with its half-hour ticks, now spans both shots.
    EXPECT_EQ(model->timestampsForTimeDisplay(), (QList<double>{double(at(9, 0)), double(at(9, 30)), double(at(10, 0))}));
}

TEST_F(ViewModelTest, DayFolderImageCountCountsEveryEntry)
{
    writeShot(at(9, 0));
    writeShot(at(10, 0));
    writeShot(at(10, 5));
    // A hidden file directly in the day folder counts as one entry.
    writeFile(dayFolderOf(kDay) + "/.hidden");
    // Hour folders 09 and 10 plus the hidden file make 3: direct entries are counted, not images.
    EXPECT_EQ(model->dayFolderImageCount(QDateTime(kDay, QTime(23, 59), Qt::LocalTime)), 3);
    // The next day has no folder, giving 0.
    EXPECT_EQ(model->dayFolderImageCount(QDateTime(kDay.addDays(1), QTime(0, 0), Qt::LocalTime)), 0);
}

TEST_F(ViewModelTest, UpdaterDelegateFollowsTheBetaSettingAndTheChecks)
{
    // With the beta setting off no extra channel is allowed.
    EXPECT_TRUE(model->allowedChannels().isEmpty());
    Settings::shared().setValue(SettingsKey::betaChannelUpdatesEnabled, true);
    EXPECT_EQ(model->allowedChannels(), QSet<QString>{"beta"});
    Settings::shared().setValue(SettingsKey::betaChannelUpdatesEnabled, false);
    EXPECT_TRUE(model->allowedChannels().isEmpty());

    QSignalSpy spy(model.get(), &ViewModel::versionForUpdateAvailableChanged);
    EXPECT_FALSE(model->versionForUpdateAvailable().has_value());
    model->didFindValidUpdate("2.4.1");
    // The found version is published as is.
    EXPECT_EQ(model->versionForUpdateAvailable(), QString("2.4.1"));

    LogCapture logs;
    model->didNotFindUpdate("You're up to date!");
    EXPECT_FALSE(model->versionForUpdateAvailable().has_value());
    // Both the found and the not-found result emit the change, once each.
    EXPECT_EQ(spy.count(), 2);
    // The not-found message is logged, then the app's version string.
    EXPECT_EQ(logs.withPrefix("[ViewModel]"), (QStringList{"[ViewModel] You're up to date!", "[ViewModel] " + appVersionString()}));
}

}

TEST_F(ViewModelTest, BackgroundLoadFillsTheDayAsALoadWouldUnlessOvertaken)
{
    const qint64 t1 = at(9, 0), t2 = at(9, 1);
    const QString p1 = shot(t1, kA), p2 = shot(t2, kA);
    const QDateTime nextDay(kDay.addDays(1), QTime(12, 0), Qt::LocalTime);
    const QString q1 = shot(localSeconds(kDay.addDays(1), 9, 0), kA);
    // A capture the read cannot have listed: its file is written after the folder was walked.
    const qint64 late = at(11, 0);
    // The path is only built, never written to disk, so the day read cannot list it and only
    // appendImage can put it in.
    const QString latePath = rootPath() + "/screenshots/2024/03/07/11/" + QString::number(late) + ".jpeg";

    // The day as a load on the spot gives it.
    load();
    const QStringList labels = model->timestampsHHMM();
    const QList<ApplicationRun> runs = model->boxpairs();
    const QList<double> ticks = model->timestampsForTimeDisplay();

    const struct {
        const char* what;
        std::function<void(ViewModel&)> meanwhile;
        QStringList paths;
        bool done;
    } cases[] = {
        {"nothing", [](ViewModel&) {}, {p1, p2}, true},
        {"a load of another day", [&](ViewModel& m) { m.setSelectedDate(nextDay); m.loadAndSortImages(false); }, {q1}, false},
        // The read takes the day shown when it begins.
        {"another day shown before the read began", [&](ViewModel& m) { m.setSelectedDate(nextDay); }, {q1}, true},
        {"a capture appended", [&](ViewModel& m) { m.appendImage(latePath, late, kB); }, {p1, p2, latePath}, true},
    };
    for (const auto& c : cases) {
        dropModel();
        makeModel();
        // The window shows another day until this one has been read.
        model->setSelectedDate(nextDay);
        load();
        model->setSelectedDate(QDateTime(kDay, QTime(12, 0), Qt::LocalTime));
        int done = 0;
        QStringList order;
        QObject::connect(model.get(), &ViewModel::imagePathsChanged, [&] { order << "imagePaths"; });
        QObject::connect(model.get(), &ViewModel::boxpairsChanged, [&] { order << "boxpairs"; });
        // true asks for a forced single-day read; done counts how many times the follow-up ran.
        model->loadAndSortImagesInBackground(true, {.done = [&] { ++done; }});
        // Starting a background load changes nothing on the spot.
        EXPECT_EQ(model->imagePaths(), QStringList{q1}) << c.what << ": nothing is read on the spot";
        c.meanwhile(*model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoadingInBackground(); }, 10000)) << c.what;
        // A short extra wait lets any signal still queued after loading ends arrive before the
        // checks.
        QTest::qWait(20);
        EXPECT_EQ(model->imagePaths(), c.paths) << c.what;
        // done runs once when the read lands and not at all when a load of another day overtakes
        // it.
        EXPECT_EQ(done, c.done ? 1 : 0) << c.what;
        if (std::string(c.what) == "nothing") {
            EXPECT_EQ(model->timestampsHHMM(), labels);
            EXPECT_EQ(model->boxpairs(), runs);
            EXPECT_EQ(model->timestampsForTimeDisplay(), ticks);
            // The landing announces the paths and the runs once each, in that order.
            EXPECT_EQ(order, (QStringList{"imagePaths", "boxpairs"}));
        }
        if (std::string(c.what) == "a capture appended") {
            EXPECT_EQ(model->timestamps(), (QList<qint64>{t1, t2, late}));
            ASSERT_FALSE(model->boxpairs().isEmpty());
            // The appended capture ends the runs with its own B identifier.
            EXPECT_EQ(model->boxpairs().last().start, late);
            EXPECT_EQ(model->boxpairs().last().identifier, kB);
        }
    }
}

// A delete, a note saved or the folder moved reload the shown day while a day change or a jump
// to a search hit is still being read: the reload lands in its place with that load's selection
// and follow-up, which a reload of another day does not take.
TEST_F(ViewModelTest, AReloadOfTheSameDayKeepsWhatTheLoadItOvertookWasToDo)
{
    const QString p1 = shot(at(9, 0), kA), p2 = shot(at(9, 1), kA), p3 = shot(at(9, 2), kA);
    const QDateTime shownDay(kDay, QTime(12, 0), Qt::LocalTime);
    const QDateTime nextDay(kDay.addDays(1), QTime(12, 0), Qt::LocalTime);
    const QString q1 = shot(localSeconds(kDay.addDays(1), 9, 0), kA);
    // A selection left over from the next day, past the shown day's three shots.
    const int staleIndex = 7;

    using FollowUp = ViewModel::LoadFollowUp;
    // Each case asks for a second load after the first and gives the paths, the selected index and
    // the follow-up log expected once both settle.
    const struct {
        const char* what;
        // Asks for the later load, writing what its follow-up did to `log`.
        std::function<void(ViewModel&, QStringList& log)> overtake;
        QStringList paths;
        int index;
        QStringList log;
    } cases[] = {
        {"a plain reload", [](ViewModel& m, QStringList&) { m.loadAndSortImagesInBackground(false); }, {p1, p2, p3}, 2,
         {"first selected 2", "first done"}},
        {"a reload with its own follow-up",
         [](ViewModel& m, QStringList& log) {
             m.loadAndSortImagesInBackground(false, {.done = [&log] { log << "then done"; }});
         },
         {p1, p2, p3}, 2, {"first selected 2", "first done", "then done"}},
        {"a load with its own selection",
         [](ViewModel& m, QStringList& log) {
             m.loadAndSortImagesInBackground(true, {.selectionFor = [&log](int) { log << "then selected 0"; return 0; },
                                                    .done = [&log] { log << "then done"; }});
         },
         {p1, p2, p3}, 0, {"then selected 0", "first done", "then done"}},
        {"two reloads in turn",
         [](ViewModel& m, QStringList&) {
             m.loadAndSortImagesInBackground(false);
             m.loadAndSortImagesInBackground(false);
         },
         {p1, p2, p3}, 2, {"first selected 2", "first done"}},
        {"a reload of another day",
         [&](ViewModel& m, QStringList&) {
             m.setSelectedDate(nextDay);
             m.loadAndSortImagesInBackground(false);
         },
         {q1}, staleIndex, {"first dropped with 3"}},
        {"a reload, then another day",
         [&](ViewModel& m, QStringList&) {
             m.loadAndSortImagesInBackground(false);
             m.setSelectedDate(nextDay);
             m.loadAndSortImagesInBackground(false);
         },
         {q1}, staleIndex, {"first dropped with 3"}},
    };
    for (const auto& c : cases) {
        dropModel();
        makeModel();
        // The next day is loaded and index 7 is chosen there, then the selected date moves to the
        // shown day without a load.
        model->setSelectedDate(nextDay);
        load();
        model->setSelectedImageIndex(staleIndex);
        model->setSelectedDate(shownDay);

        QStringList log;
        // The first load picks the last index: with the shown day's three shots count is 3, so it
        // selects 2. Its dropped callback gets a count when the load is overtaken by one of
        // another day; here that count is 3.
        model->loadAndSortImagesInBackground(true, FollowUp{.selectionFor =
                                                                [&log](int count) {
                                                                    log << "first selected " + QString::number(count - 1);
                                                                    return count - 1;
                                                                },
                                                            .done = [&log] { log << "first done"; },
                                                            .dropped = [&log](int count) {
                                                                log << "first dropped with " + QString::number(count);
                                                            }});
        // The later load is asked for while the first is still pending.
        c.overtake(*model, log);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoadingInBackground(); }, 10000)) << c.what;
        // A reload of the same day lands in the first one's place; one of another day leaves
        // staleIndex untouched.
        EXPECT_EQ(model->imagePaths(), c.paths) << c.what;
        EXPECT_EQ(model->selectedImageIndex(), c.index) << c.what;
        // The logs are compared as joined strings so a failure prints the whole sequence.
        EXPECT_EQ(log.join(" / ").toStdString(), c.log.join(" / ").toStdString()) << c.what;
    }
}

/*
 * Generates a repeatable made-up history in three stages. First, planDays simulates each day with
 * a WorkDay whose generator comes from the seed and the date, producing timed scenes and notes.
 * Then generateDemoHistory checks that every day is new, creates the hour folders, paints and
 * encodes the scenes in parallel, and hard-links unpainted captures to earlier painted ones. Last,
 * it fills the text, usage and notes stores through writeStore, each in its own transaction, and
 * only after every image succeeded.
 */
#include "support/DemoHistory.h"

#include "capture/DataFolder.h"
#include "capture/DateHelpers.h"
#include "capture/NotesManager.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/DemoScreen.h"
#include "support/DemoTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

using App = DemoScreen::App;

// One screenshot to come: its moment, the windows from back to front, and the focused application,
// which becomes the capture's usage row.
struct Capture {
    qint64 epochSeconds = 0;
    DemoScreen::Scene scene;
    App front = App::editor;
};

// A note placed at the moment of one of the day's captures.
struct PlannedNote {
    qint64 epochSeconds = 0;
    QString text;
};

struct DayPlan {
    QDate day;
    QList<Capture> captures;
    QList<PlannedNote> notes;
};

// The same seed and day give the same day, however many days around it are generated.
QRandomGenerator dayRandom(quint32 seed, const QDate& day)
{
    return QRandomGenerator(std::array<quint32, 2>{seed, quint32(day.toJulianDay())}.data(), 2);
}

QList<qint64> momentsOf(const QDate& day, const DemoHistoryOptions& options)
{
    QList<qint64> moments;
    // Clamped to one second, so a zero or negative interval cannot make the loop run in place.
    const int interval = std::max(1, options.intervalSeconds);
    // With lunch at 12:30 for 45 minutes, lunchEnd is 13:15: moments from 12:30 through 13:14:59
    // are skipped, and 13:15 is kept.
    const QTime lunchEnd = options.lunchStart.addSecs(qint64(options.lunchMinutes) * 60);
    // Without notAfter the limit is the largest qint64, so only the date change, dayEnd or the cap
    // end the loop.
    const qint64 limit = options.notAfter.isValid() ? options.notAfter.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    // Steps in epoch seconds and reads the local time back at each step. The walk ends at the
    // first moment past notAfter, on another date, or at or after dayEnd.
    for (qint64 t = QDateTime(day, options.dayStart, Qt::LocalTime).toSecsSinceEpoch(); t <= limit; t += interval) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(t).toLocalTime();
        if (local.date() != day || local.time() >= options.dayEnd)
            break;
        if (options.lunchMinutes > 0 && local.time() >= options.lunchStart && local.time() < lunchEnd)
            continue;
        // Checked before appending: a cap of 0 gives an empty day, a cap of n keeps the first n
        // moments, and -1 means no cap.
        if (options.maxCapturesPerDay >= 0 && moments.size() >= options.maxCapturesPerDay)
            break;
        moments << t;
    }
    return moments;
}

// What the user does: sessions of a few minutes in one application, with one to three others
// open behind it, each application's work moving on while it is in front.
class WorkDay {
public:
    // Every application gets one window for the whole day. The window is shifted up to 30 units
    // sideways and 16 up or down from its home frame, and its variant is derived from the day
    // number.
    WorkDay(const QDate& day, const DemoHistoryOptions& options, QSizeF layout)
        : m_random(dayRandom(options.seed, day))
    {
        // Consecutive days get consecutive variants, so each day starts one source file, article
        // or channel further along than the day before.
        const int dayNumber = int(day.toJulianDay() % 1000);
        for (int i = 0; i < DemoScreen::kAppCount; ++i) {
            const App app = App(i);
            const QRectF home = DemoScreen::homeFrame(app, layout);
            const double dx = m_random.bounded(-30, 31);
            const double dy = m_random.bounded(-16, 17);
            const QRectF frame = home.translated(dx, dy);
            // Kept below the top bar and on the screen.
            m_windows[i] = DemoScreen::Window{app, frame.translated(0, std::max(0.0, 32 - frame.top()))
                                                  .intersected(QRectF(QPointF(0, 0), layout)), dayNumber + i, 1};
        }
        // The browser starts at the top of its article and the chat with three messages, instead
        // of the progress of 1 set above.
        m_windows[int(App::browser)].progress = 0;
        m_windows[int(App::chat)].progress = 3;
    }

    // Each call yields one capture. It opens a new session when the last one is used up and
    // advances only the front application's work. Windows behind are listed first, so the front
    // window is painted last and on top.
    Capture next(qint64 epochSeconds)
    {
        if (m_sessionLeft == 0)
            startSession();
        --m_sessionLeft;
        advance(m_front);
        // Colleagues write while the chat is behind other windows too.
        if (m_front != App::chat && m_random.bounded(8) == 0)
            ++window(App::chat).progress;

        Capture capture;
        capture.epochSeconds = epochSeconds;
        capture.front = m_front;
        capture.scene.moment = QDateTime::fromSecsSinceEpoch(epochSeconds);
        for (App app : m_behind)
            capture.scene.windows << window(app);
        capture.scene.windows << window(m_front);
        return capture;
    }

    QRandomGenerator& random() { return m_random; }

private:
    DemoScreen::Window& window(App app) { return m_windows[int(app)]; }

    void startSession()
    {
        // The weights sum to 100, so a pick from 0 to 99 walks down them: a pick of 70 passes 35,
        // then 25, and lands on index 2 with 10 left.
        static constexpr int kWeights[DemoScreen::kAppCount] = {35, 25, 25, 15};
        App chosen = m_front;
        // After the first session the draw repeats until a different application comes up, so the
        // front changes between sessions; the first draw is taken as it is.
        while (chosen == m_front && m_hasSession) {
            int pick = m_random.bounded(100);
            int i = 0;
            while (pick >= kWeights[i]) {
                pick -= kWeights[i];
                ++i;
            }
            chosen = App(i);
        }
        m_hasSession = true;
        m_front = chosen;
        // Sessions last 3 to 17 captures; the upper bound of bounded() is exclusive.
        m_sessionLeft = m_random.bounded(3, 18);
        QList<App> others;
        for (int i = 0; i < DemoScreen::kAppCount; ++i) {
            if (App(i) != m_front)
                others << App(i);
        }
        // Fisher-Yates with the day's generator, then one to three of them stay open behind.
        for (qsizetype i = others.size() - 1; i > 0; --i)
            others.swapItemsAt(i, m_random.bounded(int(i) + 1));
        // One to three of the shuffled others, kept in shuffled order, which is the back-to-front
        // order next() paints them in.
        m_behind = others.mid(0, m_random.bounded(1, 4));
    }

    void advance(App app)
    {
        DemoScreen::Window& w = window(app);
        switch (app) {
        case App::editor: {
            w.progress += m_random.bounded(1, 4);
            const auto& files = DemoTexts::sourceFiles();
            // For a file of 40 lines, a progress of 41 or more switches to the next file.
            if (w.progress > files.at(w.variant % files.size()).lines.size()) {
                ++w.variant;
                w.progress = 1;
            }
            break;
        }
        case App::terminal:
            if (m_random.bounded(2) == 0)
                ++w.progress;
            break;
        case App::browser: {
            if (m_random.bounded(3) != 0)
                ++w.progress;
            const auto& articles = DemoTexts::articles();
            // Three lines per step matches paintBrowser, which starts the page at line progress *
            // 3.
            if (w.progress * 3 > articles.at(w.variant % articles.size()).lines.size()) {
                ++w.variant;
                w.progress = 0;
            }
            break;
        }
        case App::chat:
            if (m_random.bounded(2) == 0)
                ++w.progress;
            break;
        }
    }

    // One generator drives the layout, the sessions and the notes of a day, in that order, so
    // adding or removing a draw changes everything drawn after it on that day.
    QRandomGenerator m_random;
    std::array<DemoScreen::Window, DemoScreen::kAppCount> m_windows;
    App m_front = App::editor;
    QList<App> m_behind;
    int m_sessionLeft = 0;
    // False until the first session, so the first pick may keep the default editor in front.
    bool m_hasSession = false;
};

// Days run oldest first, from lastDay minus days-1 up to lastDay. A day with captures gets 2 to 4
// notes, drawn after all of its captures, each at the moment of a random capture; two notes may
// share a moment.
QList<DayPlan> planDays(const DemoHistoryOptions& options, QSizeF layout)
{
    QList<DayPlan> plans;
    for (int d = options.days - 1; d >= 0; --d) {
        DayPlan plan;
        plan.day = options.lastDay.addDays(-d);
        WorkDay work(plan.day, options, layout);
        for (qint64 t : momentsOf(plan.day, options))
            plan.captures << work.next(t);
        if (options.withNotes && !plan.captures.isEmpty()) {
            const QStringList& texts = DemoTexts::noteTexts();
            const int count = work.random().bounded(2, 5);
            for (int i = 0; i < count; ++i) {
                const Capture& at = plan.captures.at(work.random().bounded(int(plan.captures.size())));
                plan.notes << PlannedNote{at.epochSeconds, texts.at(work.random().bounded(int(texts.size())))};
            }
        }
        plans << plan;
    }
    return plans;
}

QString hourFolderOf(qint64 epochSeconds)
{
    // The hour folder relative to the screenshots folder; it goes into the stored rows as well as
    // into the file paths.
    return DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(epochSeconds));
}

QString relativePathOf(qint64 epochSeconds)
{
    // e.g. "<hour folder>/1700000000.jpeg"; the same string names the file on disk and the path
    // stored in the text rows.
    return hourFolderOf(epochSeconds) + QLatin1Char('/') + QString::number(epochSeconds) + QStringLiteral(".jpeg");
}

void fail(QString* error, const QString& message)
{
    // Lets every caller pass a null error pointer.
    if (error)
        *error = message;
}

// Opens one of the history's databases the application's way, with its table, and runs
// `insertRows` in one transaction.
bool writeStore(const QString& dataFolder, const char* fileName, const char* tableName, const char* createTableSql,
                const std::function<void(SQLite::Database&)>& insertRows, QString* error)
{
    const QString path = dataFolder + QLatin1Char('/') + QLatin1String(fileName);
    QString openError;
    // Held as what it is: the library's connection type has no virtual destructor.
    const std::unique_ptr<StoreConnection> db = StoreConnection::open(path, &openError);
    if (!db) {
        fail(error, path + QStringLiteral(": ") + openError);
        return false;
    }
    try {
        // The table is created only when it is missing, so a store that already has rows keeps
        // them and receives new ones.
        if (!db->tableExists(tableName))
            db->exec(createTableSql);
        // If insertRows throws before commit, the transaction rolls back as it is destroyed, so a
        // failed store gains none of the rows.
        SQLite::Transaction transaction(*db);
        insertRows(*db);
        transaction.commit();
    } catch (const std::exception& e) {
        fail(error, path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

struct Written {
    QString error;
    QString text;
};

}

bool generateDemoHistory(const QString& dataFolder, const DemoHistoryOptions& options, QString* error)
{
    // paintEvery and maxCapturesPerDay are not checked here: the first is clamped below, and the
    // second is honoured in momentsOf.
    if (options.days < 1 || options.intervalSeconds < 1 || !options.lastDay.isValid() || options.screenSize.isEmpty()) {
        fail(error, QStringLiteral("invalid options"));
        return false;
    }
    const QString screenshots = dataFolder + QLatin1Char('/') + QLatin1String(DataFolder::kScreenshotsFolder);
    const DemoScreen screen(options.screenSize);
    const QList<DayPlan> plans = planDays(options, screen.layoutSize());

    QList<const Capture*> captures;
    for (const DayPlan& plan : plans) {
        // Days without captures are skipped in the folder check as well, so such a day may already
        // have a folder.
        if (plan.captures.isEmpty())
            continue;
        const QString dayFolder = screenshots + QLatin1Char('/') + dayPath(QDateTime(plan.day, QTime(12, 0), Qt::LocalTime));
        // Every day is checked before anything is created, so refusing here writes nothing.
        if (QFileInfo::exists(dayFolder)) {
            fail(error, QStringLiteral("the day has a folder already: ") + dayFolder);
            return false;
        }
        for (const Capture& capture : plan.captures)
            captures << &capture;
    }
    QString folderError;
    if (!PrivateFiles::makeFolders(screenshots, &folderError)) {
        fail(error, folderError);
        return false;
    }
    QString lastHour;
    // Captures are in time order, so comparing with the previous hour creates each hour folder
    // once.
    for (const Capture* capture : std::as_const(captures)) {
        const QString hour = hourFolderOf(capture->epochSeconds);
        if (hour != lastHour && !PrivateFiles::makeFolders(screenshots + QLatin1Char('/') + hour, &folderError)) {
            fail(error, folderError);
            return false;
        }
        lastHour = hour;
    }

    TurboJpegEncoder encoder;
    // Runs on worker threads. It paints one scene, keeps its drawn lines joined by newlines as the
    // capture's recognised text, and writes the JPEG atomically. A failure is carried in the
    // result rather than thrown.
    const std::function<Written(const Capture*)> paintAndWrite = [&](const Capture* capture) {
        Written written;
        const DemoScreen::Frame frame = screen.render(capture->scene);
        written.text = frame.lines.join(QLatin1Char('\n'));
        const std::optional<QByteArray> jpeg = encoder.encodeJpeg(frame.image, options.jpegQuality);
        if (!jpeg) {
            written.error = QStringLiteral("could not encode ") + relativePathOf(capture->epochSeconds);
            return written;
        }
        PrivateFiles::writeAtomically(screenshots + QLatin1Char('/') + relativePathOf(capture->epochSeconds), *jpeg, &written.error);
        return written;
    };
    // The painted capture each capture's file and text come from.
    const qsizetype paintEvery = std::max(1, options.paintEvery);
    QList<const Capture*> painted;
    QList<qsizetype> sourceOf;
    sourceOf.reserve(captures.size());
    // With paintEvery 3 and seven captures, indices 0, 3 and 6 are painted and sourceOf is
    // 0,0,0,1,1,1,2; capture 4 therefore takes capture 3's file and text.
    for (qsizetype i = 0; i < captures.size(); ++i) {
        if (i % paintEvery == 0)
            painted << captures.at(i);
        sourceOf << painted.size() - 1;
    }
    // The results come back in the order of `painted`, which is the order sourceOf indexes into.
    const QList<Written> results = QtConcurrent::blockingMapped<QList<Written>>(painted, paintAndWrite);
    // Every painting has finished before this check runs, and only the first error found is
    // reported.
    for (const Written& written : results) {
        if (!written.error.isEmpty()) {
            fail(error, written.error);
            return false;
        }
    }
    for (qsizetype i = 0; i < captures.size(); ++i) {
        if (i % paintEvery == 0)
            continue;
        const QByteArray from = QFile::encodeName(screenshots + QLatin1Char('/') + relativePathOf(painted.at(sourceOf.at(i))->epochSeconds));
        const QByteArray to = QFile::encodeName(screenshots + QLatin1Char('/') + relativePathOf(captures.at(i)->epochSeconds));
        // A hard link shares the painted file's data. It fails when the target already exists or
        // lies on another file system, and errno then gives the reason.
        if (::link(from.constData(), to.constData()) != 0) {
            fail(error, QStringLiteral("could not link ") + QFile::decodeName(to) + QStringLiteral(": ")
                     + QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }

    // What the recognition stage would have stored, with the header of the current settings.
    const QString header = SearchManager::header(Settings::shared().searchTextAccuracy(),
                                                 Settings::shared().text(SettingsKey::textSearchLanguageChosen));
    const bool textWritten = writeStore(dataFolder, DataFolder::kTextDatabase, "ocrresults", SearchManager::kCreateTableSql, [&](SQLite::Database& db) {
        SQLite::Statement insert(db, SearchManager::kInsertSql);
        for (qsizetype i = 0; i < captures.size(); ++i) {
            const qint64 t = captures.at(i)->epochSeconds;
            insert.bind(1, QString::number(t).toStdString());
            insert.bind(2, relativePathOf(t).toStdString());
            insert.bind(3, hourFolderOf(t).toStdString());
            // A linked capture stores its source's text, matching the image it shares.
            insert.bind(4, (header + results.at(sourceOf.at(i)).text).toStdString());
            insert.exec();
            // reset() lets the one prepared statement be reused for the next row.
            insert.reset();
        }
    }, error);
    // Each store commits on its own, so a failure here leaves the images on disk in place.
    if (!textWritten)
        return false;

    const bool usageWritten = writeStore(dataFolder, DataFolder::kUsageDatabase, "usage", UsageManager::kCreateTableSql, [&](SQLite::Database& db) {
        SQLite::Statement insert(db, UsageManager::kInsertSql);
        for (const Capture* capture : std::as_const(captures)) {
            insert.bind(1, QString::number(capture->epochSeconds).toStdString());
            // One row per capture, linked ones included, naming the front application.
            insert.bind(2, DemoScreen::identifierOf(capture->front).toStdString());
            insert.bind(3, UsageManager::kRecordName);
            insert.exec();
            insert.reset();
        }
    }, error);
    if (!usageWritten)
        return false;

    // The notes store comes last, and its result is the function's result.
    return writeStore(dataFolder, DataFolder::kNotesDatabase, "notes", NotesManager::kCreateTableSql, [&](SQLite::Database& db) {
        SQLite::Statement insert(db, NotesManager::kInsertSql);
        for (const DayPlan& plan : plans) {
            for (const PlannedNote& note : plan.notes) {
                // Bound as a 64-bit integer, whereas the other stores bind epoch seconds as text.
                insert.bind(1, static_cast<int64_t>(note.epochSeconds));
                insert.bind(2, note.text.toStdString());
                insert.exec();
                insert.reset();
            }
        }
    }, error);
}

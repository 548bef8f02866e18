// Another program holding a store's write lock while captures run: how long the window's
// thread stalls and how far apart captures come.
//
//   build/bench/store_lock [lock-seconds]   (default 30)
//
// In a private HOME, on the fake platform (the stores, the writers and the logger are the
// real ones), captures are taken every second from a timer on the main thread, and a 10 ms
// timer measures how late the main thread gets to it. For each of usage.sqlite and
// text.sqlite, an outside sqlite3 process takes the write lock (BEGIN IMMEDIATE) for the
// given time, 3 s after the captures start, and the run goes on 5 s past its end. Printed:
// the longest stall of the main thread, the longest gap between captures, captures missed,
// and whether every row went in, in order, with every copy removed.
// The anchor: the same run with the usage row written the way each capture wrote it before,
// by a store of its own on the main thread, waiting for the lock.

#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/TemporaryHome.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
struct Figures {
    qint64 longestStallMs = 0;
    qint64 longestGapMs = 0;
    int captures = 0;
    int expectedCaptures = 0;
    int usageRows = 0;
    bool usageInOrder = true;
    int textRows = 0;
    int copiesLeft = 0;
};

class Counter : public ScreenshotManagerDelegate {
public:
    void didSaveScreenshot(const QString&, qint64, const std::optional<QString>&) override
    {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            longestGapMs = std::max(longestGapMs, now - last);
        last = now;
        ++count;
    }
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longestGapMs = 0;
    int count = 0;
};

Figures run(const char* lockedFile, int lockSeconds, bool anchor)
{
    QDir(rootPath()).removeRecursively();
    std::unique_ptr<Platform> platform = Platform::createFake();
    FakePlatformView fake(*platform);
    fake.frontmostApplication.identifier = QStringLiteral("org.gnome.TextEditor");
    auto counter = std::make_shared<Counter>();
    counter->clock.start();
    Figures figures;
    {
        ScreenshotManager engine(*platform, nullptr);
        engine.stopRecording();
        engine.setDelegate(counter);
        // The stores exist before the lock is taken.
        engine.takeScreenshot();
        fake.backgroundQueue.runAll();
        engine.waitForRecords(5000);
        counter->last = -1;
        counter->count = 0;

        QElapsedTimer sinceStart;
        sinceStart.start();
        QTimer capture;
        capture.setTimerType(Qt::PreciseTimer);
        QObject::connect(&capture, &QTimer::timeout, [&] {
            const QDateTime before = QDateTime::currentDateTime();
            engine.takeScreenshot();
            if (anchor) {
                // The usage stage as it was: a store of its own, on this thread, waiting.
                UsageManager usage;
                usage.addRecord(QStringLiteral("org.gnome.TextEditor"), QString::number(before.toSecsSinceEpoch()));
            }
            fake.backgroundQueue.runAll();
        });
        QElapsedTimer stallClock;
        stallClock.start();
        qint64 lastBeat = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = stallClock.elapsed();
            figures.longestStallMs = std::max(figures.longestStallMs, now - lastBeat - 10);
            lastBeat = now;
        });
        QProcess locker;
        QTimer::singleShot(3000, [&] {
            locker.start(QStringLiteral("sqlite3"), {DataFolder::databasePath(lockedFile), QStringLiteral("BEGIN IMMEDIATE;"),
                                                      QStringLiteral(".shell sleep ") + QString::number(lockSeconds),
                                                      QStringLiteral("COMMIT;")});
        });
        const int totalMs = 3000 + lockSeconds * 1000 + 5000;
        capture.start(1000);
        beat.start(10);
        QEventLoop loop;
        QTimer::singleShot(totalMs, &loop, &QEventLoop::quit);
        loop.exec();
        capture.stop();
        beat.stop();
        locker.waitForFinished(60000);
        figures.expectedCaptures = int(sinceStart.elapsed() / 1000);
        engine.waitForRecords(60000);
    }
    figures.captures = counter->count;
    figures.longestGapMs = counter->longestGapMs;
    {
        SQLite::Database usage(DataFolder::databasePath(DataFolder::kUsageDatabase).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement rows(usage, "SELECT timestamp FROM usage ORDER BY id");
        long long previous = 0;
        while (rows.executeStep()) {
            const long long t = std::stoll(rows.getColumn(0).getString());
            figures.usageInOrder = figures.usageInOrder && t >= previous;
            previous = t;
            ++figures.usageRows;
        }
        SQLite::Database text(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString(), SQLite::OPEN_READONLY);
        figures.textRows = text.execAndGet("SELECT count(*) FROM ocrresults").getInt();
    }
    QDirIterator copies(DataFolder::screenshotsPath(), {QStringLiteral("*-tempuncompressed.jpeg")}, QDir::Files,
                        QDirIterator::Subdirectories);
    while (copies.hasNext()) {
        copies.next();
        ++figures.copiesLeft;
    }
    return figures;
}

void print(const char* name, const Figures& f)
{
    std::fprintf(stderr, "%-34s stall %6lld ms  gap %6lld ms  captures %3d of %3d  usage rows %3d%s  text rows %3d  copies left %d\n", name,
                static_cast<long long>(f.longestStallMs), static_cast<long long>(f.longestGapMs), f.captures, f.expectedCaptures,
                f.usageRows, f.usageInOrder ? " (in order)" : " (OUT OF ORDER)", f.textRows, f.copiesLeft);
}
}

int main(int argc, char** argv)
{
    std::optional<TemporaryHome> home(std::in_place);
    QCoreApplication app(argc, argv);
    const int lockSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    // The log goes to standard output; the figures to standard error.

    Settings::shared().setValue(SettingsKey::textSearchEnabled, true);
    struct Case {
        const char* name;
        const char* file;
        bool anchor;
    };
    for (const Case& c : {Case{"anchor: usage.sqlite, row on main", DataFolder::kUsageDatabase, true},
                          Case{"usage.sqlite locked", DataFolder::kUsageDatabase, false},
                          Case{"text.sqlite locked", DataFolder::kTextDatabase, false}}) {
        const Figures f = run(c.file, lockSeconds, c.anchor);
        print(c.name, f);
    }
    return 0;
}

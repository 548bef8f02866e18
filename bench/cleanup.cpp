// Clean-up and storage summary over a month of history.
//
// Generates 30 days of captures at a 60 s interval (43,200 small JPEGs in their hour folders)
// with one text-index row per capture in a temporary HOME, then times storageSummaryLines()
// and a clean-up with the default 7 days, which deletes 23 days and prunes the index.
// Goal: each under 2 s.  Run: build/bench/cleanup [parent folder of the temporary HOME]
// (default: the system's temporary folder; /dev/shm takes the disk out of the figures).
// Wall time and the process's CPU time are reported.

#include "capture/CleanupHelper.h"
#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/TemporaryHome.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cstdio>

#include <sys/resource.h>

namespace {
constexpr int kDays = 30;
constexpr int kIntervalSeconds = 60;
constexpr int kKeptDays = 7;
constexpr double kGoalMs = 2000.0;

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void report(const char* what, qint64 ns, double cpu)
{
    const double ms = double(ns) / 1e6;
    std::printf("%-28s %9.1f ms wall (%.3f of the %.0f ms goal), %.1f ms CPU\n", what, ms, ms / kGoalMs, kGoalMs, cpu);
}
}

int main(int argc, char** argv)
{
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    TemporaryHome home(parent);
    if (!home.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    Platform::setShared(Platform::createFake());

    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QByteArray jpeg = *TurboJpegEncoder().encodeJpeg(image, 0.5f);

    // The history: every minute of the last 30 days, today included.
    QElapsedTimer timer;
    timer.start();
    const QString screenshots = DataFolder::screenshotsPath();
    struct Row {
        std::string name, path, hour;
    };
    std::vector<Row> rows;
    const QDate today = QDate::currentDate();
    for (int day = 0; day < kDays; ++day) {
        const QDate date = today.addDays(-day);
        for (int hour = 0; hour < 24; ++hour) {
            const QString hourFolder = date.toString("yyyy/MM/dd") + QStringLiteral("/%1").arg(hour, 2, 10, QChar('0'));
            QDir().mkpath(screenshots + "/" + hourFolder);
            for (int second = 0; second < 3600; second += kIntervalSeconds) {
                const qint64 epoch = QDateTime(date, QTime(hour, 0)).toSecsSinceEpoch() + second;
                const QString relative = hourFolder + "/" + QString::number(epoch) + ".jpeg";
                QFile file(screenshots + "/" + relative);
                if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
                    return 1;
                rows.push_back({std::to_string(epoch), relative.toStdString(), hourFolder.toStdString()});
            }
        }
    }
    {
        SearchManager create;   // makes the table as the application does
    }
    {
        SQLite::Database db(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db, "INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) VALUES (?, ?, ?, ?)");
        for (const Row& row : rows) {
            insert.bind(1, row.name);
            insert.bind(2, row.path);
            insert.bind(3, row.hour);
            insert.bind(4, "-----\n[fast][auto]\n-----\nInbox\nSent");
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    std::printf("generated %zu captures and index rows in %.1f s\n", rows.size(), double(timer.elapsed()) / 1000.0);

    auto platform = Platform::createFake();
    ScreenshotManager engine(*platform, nullptr);
    CleanupHelper helper;

    double cpu = cpuMs();
    timer.restart();
    const QStringList lines = helper.storageSummaryLines();
    report("storageSummaryLines", timer.nsecsElapsed(), cpuMs() - cpu);
    if (lines.size() != kDays * 3) {
        std::printf("unexpected summary: %lld lines\n", qlonglong(lines.size()));
        return 1;
    }
    std::printf("  %s %s\n", qPrintable(lines.value(0)), qPrintable(lines.value(1).trimmed()));

    cpu = cpuMs();
    timer.restart();
    helper.cleanUp(engine, kKeptDays, {});
    report("cleanUp (23 days + prune)", timer.nsecsElapsed(), cpuMs() - cpu);

    SQLite::Database db(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString());
    const int remainingRows = db.execAndGet("SELECT count(*) FROM ocrresults").getInt();
    const qsizetype remainingDays = helper.storageSummaryLines().size() / 3;
    std::printf("after: %lld days, %d index rows (expected %d and %d)\n", qlonglong(remainingDays), remainingRows, kKeptDays,
                kKeptDays * 1440);
    return remainingDays == kKeptDays && remainingRows == kKeptDays * 1440 ? 0 : 1;
}

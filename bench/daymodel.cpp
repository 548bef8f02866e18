// Loading one day into the day model.
//
// Generates a year of older history at a 5 s interval (6.3 M usage rows, rows only, written in
// one transaction), then a day of 1,440 captures (60 s interval) and a day of 17,280 captures
// (5 s interval) in their hour folders, with one usage row per capture, in a temporary HOME,
// and times loadAndSortImages() on each day: the folder walk, labels, the usage look-up, the
// time axis and the application runs. Each day is timed with the usage table's timestamp
// index and again without it (the whole-table scan of stores made before the index).
// Goals (with the index): median under 50 ms and under 400 ms.
// Run: build/bench/daymodel [runs per day, default 15] [parent folder of the temporary HOME]
// [days of older history, default 365] (default parent: the system's temporary folder). Log
// lines of the loads go to standard output; the figures come last.

#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "timeline/ViewModel.h"
#include "support/TemporaryHome.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct DayCase {
    const char* name;
    QDate day;
    int intervalSeconds;
    double goalMs;
};

const QStringList kApplications{"org.gnome.TextEditor", "org.mozilla.firefox", "org.gnome.Terminal", "com.slack.Slack",
                                "org.gnome.Nautilus"};

// One capture per interval over the whole day, the frontmost application changing every
// seven minutes or so.
int writeDay(const DayCase& c)
{
    const qint64 start = QDateTime(c.day, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 end = QDateTime(c.day.addDays(1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    SQLite::Database db(QFile::encodeName(DataFolder::databasePath(DataFolder::kUsageDatabase)).toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "usage" ("timestamp", "identifier", "name") VALUES (?, ?, ?))");
    QString folder;
    int count = 0;
    for (qint64 t = start; t < end; t += c.intervalSeconds, ++count) {
        const QString hour = DataFolder::screenshotsPath() + "/" + DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(t));
        if (hour != folder) {
            folder = hour;
            QDir().mkpath(folder);
        }
        QFile file(folder + "/" + QString::number(t) + ".jpeg");
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        file.write("\xFF\xD8\xFF\xD9");
        insert.bind(1, QString::number(t).toStdString());
        insert.bind(2, kApplications[int((t / 420) % kApplications.size())].toStdString());
        insert.bind(3, "name");
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    return count;
}

// Rows only: the day model reads no files of other days.
qint64 writeHistory(QDate firstDay, int days, int intervalSeconds)
{
    const qint64 start = QDateTime(firstDay, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 end = QDateTime(firstDay.addDays(days), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    SQLite::Database db(QFile::encodeName(DataFolder::databasePath(DataFolder::kUsageDatabase)).toStdString(), SQLite::OPEN_READWRITE);
    std::vector<std::string> applications;
    for (const QString& identifier : kApplications)
        applications.push_back(identifier.toStdString());
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "usage" ("timestamp", "identifier", "name") VALUES (?, ?, ?))");
    qint64 count = 0;
    for (qint64 t = start; t < end; t += intervalSeconds, ++count) {
        insert.bind(1, std::to_string(t));
        insert.bind(2, applications[size_t((t / 420) % qint64(applications.size()))]);
        insert.bind(3, "name");
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    return count;
}

QString queryPlan(const QDate& day)
{
    SQLite::Database db(QFile::encodeName(DataFolder::databasePath(DataFolder::kUsageDatabase)).toStdString(), SQLite::OPEN_READONLY);
    const qint64 start = QDateTime(day, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN SELECT * FROM usage WHERE timestamp >= '" + std::to_string(start)
                                   + "' AND timestamp <= '" + std::to_string(start + 86399) + "' ORDER BY id DESC");
    QStringList steps;
    while (plan.executeStep())
        steps << QString::fromStdString(plan.getColumn(3).getString());
    return steps.join(QStringLiteral("; "));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timing {
    double medianMs = 0;
    double minMs = 0;
    qint64 listed = 0;
    qint64 runs = 0;
};

Timing timeLoads(ViewModel& model, const DayCase& c, int runs)
{
    model.setSelectedDate(QDateTime(c.day, QTime(12, 0), Qt::LocalTime));
    model.loadAndSortImages(true);   // warms the page cache and the colour cache
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.loadAndSortImages(true);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return {median(ms), *std::min_element(ms.begin(), ms.end()), qint64(model.imagePaths().size()), qint64(model.boxpairs().size())};
}
}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const int historyDays = argc > 3 ? std::max(0, atoi(argv[3])) : 365;
    TemporaryHome home(parent);
    if (!home.isValid())
        return 1;
    // Installed applications and icons of this machine stay out of the figures.
    qputenv("QUILLOT_PLATFORM", "fake");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QDir().mkpath(DataFolder::screenshotsPath());
    UsageManager usage;
    NotesManager notes;
    ViewModel model(usage, notes);

    const std::vector<DayCase> cases{
        {"1,440 shots (60 s)", QDate(2024, 3, 7), 60, 50.0},
        {"17,280 shots (5 s)", QDate(2024, 3, 8), 5, 400.0},
    };
    QElapsedTimer generation;
    generation.start();
    const qint64 historyRows = writeHistory(cases.front().day.addDays(-historyDays), historyDays, 5);
    const double historySeconds = double(generation.elapsed()) / 1000;
    std::vector<int> written;
    for (const DayCase& c : cases)
        written.push_back(writeDay(c));

    std::vector<Timing> indexed;
    for (const DayCase& c : cases)
        indexed.push_back(timeLoads(model, c, runs));
    const QString plan = queryPlan(cases.front().day);
    std::vector<Timing> scanned;
    {
        SQLite::Database db(QFile::encodeName(DataFolder::databasePath(DataFolder::kUsageDatabase)).toStdString(), SQLite::OPEN_READWRITE);
        db.exec("DROP INDEX usage_timestamp");
    }
    for (const DayCase& c : cases)
        scanned.push_back(timeLoads(model, c, runs));
    // A store from before the index gets it at its first opening, once.
    QElapsedTimer indexBuild;
    indexBuild.start();
    UsageManager reopened;
    const double indexBuildSeconds = double(indexBuild.elapsed()) / 1000;

    QStringList results;
    results << QString::asprintf("older history: %lld usage rows (%d days at 5 s), written in %.1f s", historyRows, historyDays,
                                 historySeconds);
    results << QStringLiteral("day look-up plan with the index: ") + plan;
    results << QString::asprintf("index built at the first opening of a store from before it: %.1f s (once)", indexBuildSeconds);
    for (size_t i = 0; i < cases.size(); ++i) {
        const DayCase& c = cases[i];
        results << QString::asprintf("%-20s listed %6lld of %6d, runs %3lld: with index median %8.2f ms, min %8.2f ms (%.3f of the %.0f ms goal); "
                                     "without (whole-table scan) median %8.2f ms: %.1fx",
                                     c.name, indexed[i].listed, written[i], indexed[i].runs,
                                     indexed[i].medianMs, indexed[i].minMs, indexed[i].medianMs / c.goalMs, c.goalMs, scanned[i].medianMs,
                                     scanned[i].medianMs / indexed[i].medianMs);
    }
    std::fflush(stdout);
    for (const QString& line : results)
        std::printf("%s\n", qPrintable(line));
    return 0;
}

// Loading one day into the day model.
//
// Generates a day of 1,440 captures (60 s interval) and a day of 17,280 captures (5 s
// interval) in their hour folders, with one usage row per capture, in a temporary HOME, then
// times loadAndSortImages() on each day: the folder walk, labels, the usage look-up, the time
// axis and the application runs. Goals: median under 50 ms and under 400 ms.
// Run: build/bench/daymodel [runs per day, default 15] [parent folder of the temporary HOME]
// (default: the system's temporary folder). Log lines of the loads go to standard output; the
// figures come last.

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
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
    QStringList results;
    for (const DayCase& c : cases) {
        const int written = writeDay(c);
        model.setSelectedDate(QDateTime(c.day, QTime(12, 0), Qt::LocalTime));
        model.loadAndSortImages(true);   // warms the page cache and the colour cache
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            model.loadAndSortImages(true);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double med = median(ms);
        results << QString::asprintf("%-20s listed %6lld of %6d, runs %3lld: median %8.2f ms, min %8.2f ms (%.3f of the %.0f ms goal)",
                                     c.name, qint64(model.imagePaths().size()), written, qint64(model.boxpairs().size()), med,
                                     *std::min_element(ms.begin(), ms.end()), med / c.goalMs, c.goalMs);
    }
    std::fflush(stdout);
    for (const QString& line : results)
        std::printf("%s\n", qPrintable(line));
    return 0;
}

// Text index search benchmark: the plain LIKE scan against the trigram-prefiltered search, in
// the same run, over generated histories of recognised text of about 2 KB a row.
//
//   build/bench/search [--data FOLDER] [--build-runs N] [rows...]      (default: 100000 1000000)
//
// For each size it prints, per pattern, the median query time of both (rows returned
// alike), the index size with and without the trigram index, the cost of filling the index
// of an existing file, the cost of one capture's row (its own transaction) with and without
// it, and Return-to-first-results: the streamed search of a rare word grouped into days.
//
// Without --data it works in a temporary data folder and generates every history afresh.
// With --data each size's history is kept in FOLDER/search-<rows> and reused by later runs
// (1,000,000 rows take about 6 GB of disk, 3,000,000 about 18 GB); a run stopped during the
// index build resumes it where it stopped. Keep FOLDER outside the source tree.
//
// --build-runs N compares, N times over each size's file, the application's one-time build of
// the index of an existing history (the shared builder, as a SearchManager opening the file
// starts it, merges included) with SQLite's own rebuild of the same index on the same file
// ("INSERT INTO ocrresults_trigram(ocrresults_trigram) VALUES('rebuild')"), and the plain scan
// that answers a search during the build with the same scan once the build has ended (a
// pattern the index cannot narrow, so both scan). Goals: build / rebuild <= 1.5, scan during
// the build / scan without it <= 1.2. Then the usual measurements follow.

#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "capture/TextIndexAccelerator.h"
#include "capture/TextIndexBuilder.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "platform/fake/FakePlatform.h"
#include "support/TemporaryHome.h"
#include "timeline/SearchResultGrouping.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <random>

namespace {
// Words put in on purpose, at known shares of the rows.
struct Planted {
    const char* word;
    int perHundredThousand;
};
constexpr Planted kRare{"Quokka", 20};         // 0.02 %
constexpr Planted kMedium{"Zephyr", 1000};     // 1 %
constexpr Planted kCommon{"Ledger", 50000};    // 50 %

// Screen text: common interface words mixed with names, numbers and rarer words.
class TextMaker {
public:
    TextMaker()
    {
        const char* common[] = {"the", "and", "for", "file", "edit", "view", "help", "inbox", "sent", "draft", "report",
                                "meeting", "project", "update", "review", "budget", "design", "version", "release",
                                "notes", "customer", "account", "invoice", "payment", "settings", "search", "open",
                                "close", "save", "cancel", "today", "message", "folder", "document", "terminal", "status"};
        for (const char* w : common)
            m_words.push_back(QString::fromLatin1(w));
        // Rarer words: pronounceable letter strings.
        std::uniform_int_distribution<int> length(3, 11), letter(0, 25);
        for (int i = 0; i < 20000; ++i) {
            QString w;
            for (int n = length(m_random); n > 0; --n)
                w += QChar('a' + letter(m_random));
            m_words.push_back(w);
        }
    }

    QString make()
    {
        // Zipf-like: common words often, the long tail rarely.
        std::geometric_distribution<int> rank(0.004);
        QString text = SearchManager::header(SearchTextAccuracy::fast, QStringLiteral("auto"));
        int lineLength = 0;
        while (text.size() < 2048) {
            const int r = std::min(rank(m_random), int(m_words.size()) - 1);
            text += m_words[size_t(r)];
            lineLength += int(m_words[size_t(r)].size());
            if (lineLength > 40 + int(m_random() % 40)) {
                text += QLatin1Char('\n');
                lineLength = 0;
            } else {
                text += QLatin1Char(' ');
            }
        }
        for (const Planted& p : {kRare, kMedium, kCommon}) {
            if (int(m_random() % 100000) < p.perHundredThousand)
                text.insert(int(m_random() % 2000), QLatin1Char(' ') + QLatin1String(p.word) + QLatin1Char(' '));
        }
        return text;
    }

private:
    std::mt19937 m_random{42};
    std::vector<QString> m_words;
};

QString databasePath()
{
    return DataFolder::databasePath(DataFolder::kTextDatabase);
}

double fileMegabytes()
{
    StoreConnection::checkpoint(databasePath());
    return double(QFileInfo(databasePath()).size()) / 1e6;
}

// A file as written before the trigram index existed. Generated data that a failed run simply
// writes again: no journal, large transactions.
void fill(int rows)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(databasePath() + QLatin1String(suffix));
    SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    db.exec(SearchManager::kCreateTableSql);
    TextMaker maker;
    SQLite::Statement insert(db, SearchManager::kInsertSql);
    const qint64 start = 1700000000;
    constexpr int kRowsPerTransaction = 50000;
    for (int first = 0; first < rows; first += kRowsPerTransaction) {
        SQLite::Transaction transaction(db);
        for (int i = first; i < std::min(rows, first + kRowsPerTransaction); ++i) {
            const QString epoch = QString::number(start + qint64(i) * 10);
            insert.bind(1, epoch.toStdString());
            insert.bind(2, ("2024/01/15/12/" + epoch + ".jpeg").toStdString());
            insert.bind(3, std::string("2024/01/15/12"));
            insert.bind(4, maker.make().toStdString());
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
}

// The one-time build an existing file gets, in larger batches than the app's (which leaves
// captures room to write in between); the index it leaves holds the same rows.
double buildSeconds()
{
    constexpr int kBatchRows = 100000;
    QElapsedTimer building;
    building.start();
    auto db = StoreConnection::open(databasePath());
    TextIndexAccelerator::install(*db);
    while (!TextIndexAccelerator::buildStep(*db, kBatchRows)) {
    }
    while (!TextIndexAccelerator::mergeStep(*db)) {
    }
    return double(building.elapsed()) / 1000;
}

// The file as it was before the trigram index existed (its pages stay allocated).
void dropIndex()
{
    auto db = StoreConnection::open(databasePath());
    for (const char* event : {"insert", "delete", "update"})
        db->exec(std::string("DROP TRIGGER IF EXISTS ") + TextIndexAccelerator::kTable + "_" + event);
    db->exec(std::string("DROP TABLE IF EXISTS ") + TextIndexAccelerator::kTable);
    db->exec(std::string("DROP TABLE IF EXISTS ") + TextIndexAccelerator::kTable + "_progress");
    db.reset();
    StoreConnection::checkpoint(databasePath());
}

QString loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll().trimmed()) : QStringLiteral("?");
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The application's build beside SQLite's rebuild, and a search's scan during and after it.
void compareBuilds(Platform& platform, int rows, int runs)
{
    // No three-character run: the index never narrows it, so every search scans.
    const QString unnarrowed = QStringLiteral("Qu_kk_");
    std::vector<double> builds, rebuilds, scansDuring, scansAfter;
    for (int run = 0; run < runs; ++run) {
        dropIndex();
        std::printf("  build run %d, load average %s\n", run + 1, qPrintable(loadAverage()));
        std::fflush(stdout);
        QElapsedTimer building;
        building.start();
        auto sm = std::make_unique<SearchManager>(*platform.textRecognizer, *platform.backgroundQueue);
        // Captures' recognitions open and close their own connections meanwhile, once the
        // build's batches run (it waits out its start delay first).
        QThread::msleep(int(TextIndexBuilder::kStartDelay.count()) + 2000);
        for (int i = 0; i < 3; ++i)
            SearchManager(*platform.textRecognizer, *platform.backgroundQueue).addRecord(
                QUrl::fromLocalFile(DataFolder::screenshotsPath() + QStringLiteral("/2031/01/01/00/") + QString::number(1930000000 + i)
                                    + QStringLiteral(".jpeg")),
                QStringLiteral("capture during the build"));
        double searching = 0;
        if (TextIndexBuilder::shared().isBuilding(databasePath())) {
            QElapsedTimer scan;
            scan.start();
            const qsizetype hits = sm->search(unnarrowed).value_or(QList<SearchResult>{}).size();
            searching = double(scan.nsecsElapsed()) / 1e6;
            scansDuring.push_back(searching);
            std::printf("    scan during the build: %.0f ms (%lld hits)\n", searching, static_cast<long long>(hits));
        }
        while (TextIndexBuilder::shared().isBuilding(databasePath()))
            QThread::msleep(10);
        // The search held the build, and the start delay is no work: neither is the build's time.
        const double buildMs = double(building.nsecsElapsed()) / 1e6 - searching - double(TextIndexBuilder::kStartDelay.count());
        builds.push_back(buildMs);
        {
            QElapsedTimer scan;
            scan.start();
            sm->search(unnarrowed);
            scansAfter.push_back(double(scan.nsecsElapsed()) / 1e6);
        }
        sm.reset();
        {
            auto db = StoreConnection::open(databasePath());
            db->exec("DELETE FROM ocrresults WHERE imagetimestamp >= '1930000000'");
        }
        StoreConnection::checkpoint(databasePath());
        QElapsedTimer rebuilding;
        rebuilding.start();
        StoreConnection::open(databasePath())
            ->exec(std::string("INSERT INTO ") + TextIndexAccelerator::kTable + "(" + TextIndexAccelerator::kTable + ") VALUES('rebuild')");
        StoreConnection::checkpoint(databasePath());
        rebuilds.push_back(double(rebuilding.nsecsElapsed()) / 1e6);
        std::printf("    build %.1f s, rebuild %.1f s (x%.2f); scan after the build %.0f ms\n", buildMs / 1000,
                    rebuilds.back() / 1000, buildMs / rebuilds.back(), scansAfter.back());
        std::fflush(stdout);
    }
    std::printf("  %d rows, %d runs, medians: build %.1f s, rebuild %.1f s: build / rebuild = x%.2f (goal <= 1.5)\n", rows, runs,
                median(builds) / 1000, median(rebuilds) / 1000, median(builds) / median(rebuilds));
    if (!scansDuring.empty())
        std::printf("  scan during the build %.0f ms, after it %.0f ms: x%.2f (goal <= 1.2)\n", median(scansDuring), median(scansAfter),
                    median(scansDuring) / median(scansAfter));
    std::fflush(stdout);
}

// A history kept from an earlier run with the same number of rows; its index may still be
// part-built (a run stopped during the build resumes it).
bool hasRows(int rows)
{
    if (!QFileInfo::exists(databasePath()))
        return false;
    try {
        auto db = StoreConnection::open(databasePath());
        return db && db->execAndGet("SELECT count(*) FROM ocrresults").getInt64() == rows;
    } catch (const std::exception&) {
        return false;
    }
}

bool isIndexComplete()
{
    try {
        auto db = StoreConnection::open(databasePath());
        return db && TextIndexAccelerator::isComplete(*db);
    } catch (const std::exception&) {
        // Not begun: no index tables yet.
        return false;
    }
}

// One capture's row at a time, each in its own transaction as `addRecord` writes it; the rows
// are removed again afterwards. Microseconds per row.
double rowCostUs(qint64 firstEpoch)
{
    // Enough rows to take in the index's occasional merges and the log's checkpoints.
    constexpr int kRows = 1000;
    auto db = StoreConnection::open(databasePath());
    TextMaker maker;
    std::vector<std::string> texts;
    for (int i = 0; i < kRows; ++i)
        texts.push_back(maker.make().toStdString());
    SQLite::Statement insert(*db, SearchManager::kInsertSql);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRows; ++i) {
        const std::string epoch = std::to_string(firstEpoch + i);
        insert.bind(1, epoch);
        insert.bind(2, "2030/01/01/00/" + epoch + ".jpeg");
        insert.bind(3, std::string("2030/01/01/00"));
        insert.bind(4, texts[size_t(i)]);
        insert.exec();
        insert.reset();
    }
    const double us = double(timer.nsecsElapsed()) / 1e3 / kRows;
    SQLite::Statement remove(*db, "DELETE FROM ocrresults WHERE imagetimestamp >= ?");
    remove.bind(1, std::to_string(firstEpoch));
    remove.exec();
    return us;
}

// The search before the prefilter, read into results the same way.
qsizetype plainSearch(const QString& text)
{
    auto db = StoreConnection::open(databasePath());
    SQLite::Statement query(*db, "SELECT * FROM ocrresults WHERE imagetext LIKE ? ORDER BY imagetimestamp DESC");
    query.bind(1, (QLatin1Char('%') + text + QLatin1Char('%')).toStdString());
    QList<SearchResult> results;
    while (query.executeStep()) {
        auto column = [&](int i) { return QString::fromUtf8(query.getColumn(i).getText()); };
        results.push_back(SearchResult{query.getColumn(0).getInt64(), column(1), column(2), column(3), column(4)});
    }
    return results.size();
}

template <typename F>
double timedMs(qsizetype& hits, F&& f)
{
    QElapsedTimer timer;
    timer.start();
    hits = f();
    return double(timer.nsecsElapsed()) / 1e6;
}

template <typename F>
double medianMs(int runs, qsizetype& hits, F&& f)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(timedMs(hits, f));
    return median(times);
}

// Measured last, so that the rows it writes and removes again leave the searches' index as
// built: with the triggers, then with them dropped (and put back afterwards).
void printRowCosts()
{
    const double acceleratedRowUs = rowCostUs(2000000000);
    {
        auto db = StoreConnection::open(databasePath());
        for (const char* event : {"insert", "delete", "update"})
            db->exec(std::string("DROP TRIGGER ") + TextIndexAccelerator::kTable + "_" + event);
    }
    const double plainRowUs = rowCostUs(2000000000);
    auto db = StoreConnection::open(databasePath());
    TextIndexAccelerator::install(*db);
    while (!TextIndexAccelerator::mergeStep(*db)) {
    }
    std::printf("  one capture's row: %.0f us plain, %.0f us with the index (x%.2f)\n", plainRowUs, acceleratedRowUs,
                acceleratedRowUs / plainRowUs);
}
}

int main(int argc, char** argv)
{
    TemporaryHome home;
    if (!home.isValid())
        return 1;
    QCoreApplication app(argc, argv);

    QString keptIn;
    int buildRuns = 0;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == std::string("--data") && i + 1 < argc)
            keptIn = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
        else if (argv[i] == std::string("--build-runs") && i + 1 < argc)
            buildRuns = std::atoi(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {100000, 1000000};

    auto platform = Platform::createFake();
    for (const int rows : sizes) {
        if (!keptIn.isEmpty())
            Settings::shared().setValue(QString::fromLatin1(kRootPathKey), keptIn + QStringLiteral("/search-") + QString::number(rows));
        QDir().mkpath(rootPath());
        // The size of the file before the index, kept beside a history that is reused.
        QFile plainSize(rootPath() + QStringLiteral("/plain-megabytes"));
        double plainMb = 0;
        if (hasRows(rows) && plainSize.open(QIODevice::ReadOnly)) {
            plainMb = plainSize.readAll().trimmed().toDouble();
            std::printf("\n%d rows: reused from %s, %.0f MB before the index\n", rows, qPrintable(rootPath()), plainMb);
        } else {
            QElapsedTimer filling;
            filling.start();
            fill(rows);
            plainMb = fileMegabytes();
            std::printf("\n%d rows: filled in %.0f s, %.0f MB\n", rows, double(filling.elapsed()) / 1000, plainMb);
            if (plainSize.open(QIODevice::WriteOnly | QIODevice::Truncate))
                plainSize.write(QByteArray::number(plainMb));
        }
        plainSize.close();
        std::fflush(stdout);
        if (buildRuns > 0)
            compareBuilds(*platform, rows, buildRuns);
        if (!isIndexComplete()) {
            const double buildS = buildSeconds();
            std::printf("  trigram index built for the existing rows in %.0f s (%.0f us a row)\n", buildS, buildS * 1e6 / rows);
        }
        const double acceleratedMb = fileMegabytes();
        std::printf("  trigram index: %.0f MB more (+%.0f %%)\n", acceleratedMb - plainMb, 100 * (acceleratedMb - plainMb) / plainMb);
        std::fflush(stdout);

        // Other programs' load changes both figures; the ratio is what compares.
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            std::printf("  load average: %s\n", load.readAll().trimmed().constData());
        SearchManager sm(*platform->textRecognizer, *platform->backgroundQueue);
        const int runs = 3;
        const QString patterns[] = {QLatin1String(kRare.word), QLatin1String(kMedium.word), QLatin1String(kCommon.word),
                                    QStringLiteral("Zeph_r")};
        // The prefiltered search as `search` returns it (texts included, as the plain scan's
        // rows) and as the panel streams it (path and time only). The three take turns, so
        // that the file's pages and the heap are in the same state for each.
        double plainRareMs = 0;
        for (const QString& pattern : patterns) {
            std::vector<double> plainMs, ms, streamedMs;
            qsizetype plainHits = 0, hits = 0, streamedHits = 0;
            const std::function<void()> searches[] = {
                [&] { plainMs.push_back(timedMs(plainHits, [&] { return plainSearch(pattern); })); },
                [&] { ms.push_back(timedMs(hits, [&] { return sm.search(pattern).value_or(QList<SearchResult>{}).size(); })); },
                [&] {
                    streamedMs.push_back(timedMs(streamedHits, [&] {
                        qsizetype count = 0;
                        sm.searchEach(pattern, std::nullopt, false, [&](SearchResult&&) { return ++count > 0; });
                        return count;
                    }));
                }};
            // Each run starts with another of the three: a search that returns gigabytes of
            // text pushes the file out of the page cache, and whichever scan comes next pays.
            for (int run = 0; run < runs; ++run)
                for (int i = 0; i < 3; ++i)
                    searches[(run + i) % 3]();
            if (pattern == QLatin1String(kRare.word))
                plainRareMs = median(plainMs);
            const bool isSame = hits == plainHits && streamedHits == plainHits;
            std::printf("  %-8s %7lld hits%s: plain %7.0f ms, prefiltered %7.1f ms (x%.4f), streamed %7.1f ms (x%.4f)\n",
                        qPrintable(pattern), static_cast<long long>(hits), isSame ? "" : " (DIFFERENT)", median(plainMs),
                        median(ms), median(ms) / median(plainMs), median(streamedMs), median(streamedMs) / median(plainMs));
            std::fflush(stdout);
        }

        // Return to first results, less the waits and the painting: the streamed search of
        // a rare word without texts, grouped into days.
        qsizetype days = 0;
        const double returnMs = medianMs(runs, days, [&] {
            QList<SearchResult> hits;
            sm.searchEach(QLatin1String(kRare.word), std::nullopt, false, [&](SearchResult&& hit) {
                hits.push_back(std::move(hit));
                return true;
            });
            return groupSearchResults(hits).size();
        });
        std::printf("  Return to grouped results (rare word): %.1f ms (x%.4f of the plain scan)\n", returnMs,
                    returnMs / plainRareMs);
        printRowCosts();
        std::fflush(stdout);
    }
    return 0;
}

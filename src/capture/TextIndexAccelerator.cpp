#include "capture/TextIndexAccelerator.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QList>
#include <QSet>

#include <limits>

namespace {
constexpr qint64 kCoversEverything = std::numeric_limits<qint64>::max();
constexpr qint64 kCoversNothing = std::numeric_limits<qint64>::min();

// The tokenizer folds case itself (ASCII and beyond, both sides alike), so a row LIKE matches
// always holds the folded runs of the pattern. Only the index is stored: the text stays in
// "ocrresults" alone.
constexpr const char* kCreateIndex =
    "CREATE VIRTUAL TABLE IF NOT EXISTS ocrresults_trigram USING fts5("
    "imagetext, content='ocrresults', content_rowid='id', tokenize='trigram', detail='none')";
constexpr const char* kCreateProgress =
    "CREATE TABLE IF NOT EXISTS ocrresults_trigram_progress (indexed_up_to INTEGER NOT NULL)";
// A row above the mark is not in the index yet: the build adds it later, and removing it from
// the index now would corrupt it.
constexpr const char* kCovered = "(SELECT indexed_up_to FROM ocrresults_trigram_progress)";

std::string trigger(const char* name, const char* event, const std::string& body)
{
    return std::string("CREATE TRIGGER IF NOT EXISTS ") + name + " AFTER " + event + " ON ocrresults BEGIN " + body + " END";
}

const std::string kAdd = std::string("INSERT INTO ocrresults_trigram (rowid, imagetext) SELECT new.id, new.imagetext WHERE new.id <= ")
                         + kCovered + ";";
const std::string kRemove = std::string("INSERT INTO ocrresults_trigram (ocrresults_trigram, rowid, imagetext) "
                                        "SELECT 'delete', old.id, old.imagetext WHERE old.id <= ")
                            + kCovered + ";";

qint64 coveredUpTo(SQLite::Database& db)
{
    SQLite::Statement query(db, "SELECT indexed_up_to FROM ocrresults_trigram_progress LIMIT 1");
    return query.executeStep() ? query.getColumn(0).getInt64() : kCoversNothing;
}
}

namespace TextIndexAccelerator {

void install(SQLite::Database& db)
{
    // Most openings find everything in place; they take no write lock, which a build batch
    // of another connection may be holding for a second.
    const int present = db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name IN ('ocrresults_trigram', "
                                      "'ocrresults_trigram_progress', 'ocrresults_trigram_insert', "
                                      "'ocrresults_trigram_delete', 'ocrresults_trigram_update')")
                            .getInt();
    if (present == 5 && db.execAndGet("SELECT count(*) FROM ocrresults_trigram_progress").getInt() > 0)
        return;
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(kCreateIndex);
    db.exec(kCreateProgress);
    db.exec(trigger("ocrresults_trigram_insert", "INSERT", kAdd));
    db.exec(trigger("ocrresults_trigram_delete", "DELETE", kRemove));
    db.exec(trigger("ocrresults_trigram_update", "UPDATE", kRemove + " " + kAdd));
    SQLite::Statement start(db, "INSERT INTO ocrresults_trigram_progress (indexed_up_to) "
                                "SELECT CASE WHEN EXISTS (SELECT 1 FROM ocrresults) THEN ? ELSE ? END "
                                "WHERE NOT EXISTS (SELECT 1 FROM ocrresults_trigram_progress)");
    start.bind(1, static_cast<int64_t>(kCoversNothing));
    start.bind(2, static_cast<int64_t>(kCoversEverything));
    if (start.exec() > 0) {
        // Pending index data is written out as one segment per batch of the build instead of
        // one per megabyte, which saves most of the merging afterwards.
        db.exec("INSERT INTO ocrresults_trigram (ocrresults_trigram, rank) VALUES ('hashsize', 33554432)");
    }
    transaction.commit();
}

bool isComplete(SQLite::Database& db)
{
    return coveredUpTo(db) == kCoversEverything;
}

bool buildStep(SQLite::Database& db, int rows)
{
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const qint64 from = coveredUpTo(db);
    if (from == kCoversEverything)
        return true;
    SQLite::Statement last(db, "SELECT id FROM ocrresults WHERE id > ? ORDER BY id LIMIT 1 OFFSET ?");
    last.bind(1, static_cast<int64_t>(from));
    last.bind(2, rows - 1);
    // Once the batch reaches the end, rows written from now on go in through the triggers.
    const qint64 to = last.executeStep() ? last.getColumn(0).getInt64() : kCoversEverything;
    // A statement still open at the commit keeps this connection reading, and the log's
    // automatic checkpoint then copies nothing back: the log grew by the whole index (gigabytes
    // for a long history) until the build ended.
    last.reset();
    SQLite::Statement add(db, "INSERT INTO ocrresults_trigram (rowid, imagetext) "
                              "SELECT id, imagetext FROM ocrresults WHERE id > ? AND id <= ?");
    add.bind(1, static_cast<int64_t>(from));
    add.bind(2, static_cast<int64_t>(to));
    add.exec();
    SQLite::Statement mark(db, "UPDATE ocrresults_trigram_progress SET indexed_up_to = ?");
    mark.bind(1, static_cast<int64_t>(to));
    mark.exec();
    transaction.commit();
    return to == kCoversEverything;
}

bool narrowsEnough(SQLite::Database& db, const QString& query)
{
    // Counting stops at the share, so a common word costs a fraction of its candidates.
    constexpr double kMaxShare = 0.2;
    // Each end on its own is a look-up; both in one aggregate would read a whole index.
    const qint64 rows =
        db.execAndGet("SELECT coalesce((SELECT max(id) FROM ocrresults) - (SELECT min(id) FROM ocrresults) + 1, 0)").getInt64();
    SQLite::Statement count(db, "SELECT count(*) FROM (SELECT rowid FROM ocrresults_trigram WHERE ocrresults_trigram MATCH ? LIMIT ?)");
    const qint64 limit = qint64(double(rows) * kMaxShare) + 1;
    count.bind(1, query.toStdString());
    count.bind(2, static_cast<int64_t>(limit));
    return count.executeStep() && count.getColumn(0).getInt64() < limit;
}

bool mergeStep(SQLite::Database& db)
{
    // A positive page count merges whatever segments there are, also fewer than the automatic
    // merge waits for; fewer than two changes mean it found no work.
    const int before = db.getTotalChanges();
    db.exec("INSERT INTO ocrresults_trigram (ocrresults_trigram, rank) VALUES ('merge', 2000)");
    return db.getTotalChanges() - before < 2;
}

std::optional<QString> matchQuery(const QString& text)
{
    // A query of hundreds of runs costs more than it narrows; any subset still holds every
    // matching row.
    constexpr int kMaxRuns = 48;
    QStringList runs;
    QSet<QString> seen;
    QList<char32_t> part;
    auto takeRuns = [&] {
        for (qsizetype i = 0; i + 3 <= part.size() && runs.size() < kMaxRuns; ++i) {
            const QString run = QString::fromUcs4(part.constData() + i, 3);
            if (seen.contains(run.toLower()))
                continue;
            seen.insert(run.toLower());
            runs << QLatin1Char('"') + QString(run).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        }
        part.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        if (c == U'%' || c == U'_')
            takeRuns();
        else
            part.append(c);
    }
    takeRuns();
    if (runs.isEmpty())
        return std::nullopt;
    return runs.join(QStringLiteral(" AND "));
}

}

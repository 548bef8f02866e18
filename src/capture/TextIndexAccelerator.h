#pragma once

#include <QString>

#include <optional>

namespace SQLite {
class Database;
}

// A trigram full-text index beside "ocrresults" that narrows a LIKE search to the rows holding
// every three-character run of the pattern's literal parts; the LIKE still decides, so results
// never change. Triggers keep it in step with every write, whichever copy of the program makes
// it. A file that already held rows gets its index filled in batches ("indexed_up_to" is the
// highest id covered so far); until that is done, searches scan as before.
namespace TextIndexAccelerator {
inline constexpr const char* kTable = "ocrresults_trigram";

// Creates what is missing; an empty table is covered at once. Throws what SQLite throws.
void install(SQLite::Database& db);
// True when every row is in the index, so it may be used as a prefilter.
bool isComplete(SQLite::Database& db);
// Indexes up to `rows` more of the existing rows in one short write transaction; returns true
// once the index covers every row.
bool buildStep(SQLite::Database& db, int rows);
// Merges some of the index's segments in one short write transaction; returns true when
// there was nothing left to merge. A build leaves hundreds of small segments that would
// otherwise slow every query and be merged piecemeal by the next captures' writes.
bool mergeStep(SQLite::Database& db);

// False when the query's candidates are a large share of the rows: looking them up one by one
// then costs more than the plain scan, which answers instead.
bool narrowsEnough(SQLite::Database& db, const QString& query);

// The full-text query for the LIKE pattern "%<text>%": every distinct three-character run of
// each literal part (split at "%" and "_"). None when no part has three characters, and the
// plain scan must answer.
std::optional<QString> matchQuery(const QString& text);
}

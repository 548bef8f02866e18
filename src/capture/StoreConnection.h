#pragma once

#include <SQLiteCpp/Database.h>

#include <QString>

#include <memory>

// Opening the history's SQLite files the same way everywhere: read-write, created when
// missing (never their folder), owner-only, and with a busy timeout so that a write meeting
// another connection's lock waits instead of failing.
namespace StoreConnection {

// A search of a long history holds its read lock for seconds (about 6 s over a million
// screenshots); a write that gave up sooner would lose its row.
inline constexpr int kBusyTimeoutMs = 60000;

// None when the file cannot be opened (for instance its folder does not exist yet);
// `error` then holds the library's message.
std::unique_ptr<SQLite::Database> open(const QString& path, QString* error = nullptr);

}

#pragma once

// Counts the times a database connection of this process asked for a write-ahead log's write
// lock and was refused because another connection held it: what a writer's wait for another
// program's lock begins with. Connections opened while one of these lives see it (it is the
// default file system layer of SQLite meanwhile), and keep being counted afterwards.
class WriteLockRefusals {
public:
    WriteLockRefusals();
    ~WriteLockRefusals();
    WriteLockRefusals(const WriteLockRefusals&) = delete;
    WriteLockRefusals& operator=(const WriteLockRefusals&) = delete;

    // Refusals since the process began.
    static int count();
};

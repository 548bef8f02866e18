#include "support/WriteLockRefusals.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {
// The write lock is the first of the log's shared-memory locks.
constexpr int kWalWriteLock = 0;

std::atomic<int> g_refusals{0};
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_counting;
sqlite3_vfs* g_previousDefault = nullptr;

// The file methods of the real layer, each with its lock call counted. The layer has a handful
// of method tables; each is copied once and kept for the process's life.
struct CountedMethods {
    const sqlite3_io_methods* real = nullptr;
    sqlite3_io_methods counted {};
};
std::mutex g_methodsMutex;
std::array<CountedMethods, 8> g_methods;

const sqlite3_io_methods* realMethods(const sqlite3_io_methods* counted)
{
    std::lock_guard lock(g_methodsMutex);
    for (const CountedMethods& m : g_methods) {
        if (&m.counted == counted)
            return m.real;
    }
    return nullptr;
}

int countingShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    const int rc = realMethods(file->pMethods)->xShmLock(file, offset, n, flags);
    if (rc == SQLITE_BUSY && offset == kWalWriteLock && (flags & SQLITE_SHM_LOCK) && (flags & SQLITE_SHM_EXCLUSIVE))
        ++g_refusals;
    return rc;
}

const sqlite3_io_methods* countedMethods(const sqlite3_io_methods* real)
{
    std::lock_guard lock(g_methodsMutex);
    for (CountedMethods& m : g_methods) {
        if (m.real == real)
            return &m.counted;
        if (!m.real) {
            m.real = real;
            m.counted = *real;
            m.counted.xShmLock = &countingShmLock;
            return &m.counted;
        }
    }
    return real;   // more tables than expected: not counted
}

int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    const int rc = g_real->xOpen(g_real, name, file, flags, outFlags);
    if (rc == SQLITE_OK && file->pMethods && file->pMethods->iVersion >= 2 && file->pMethods->xShmLock)
        file->pMethods = countedMethods(file->pMethods);
    return rc;
}

void installOnce()
{
    static const bool installed = [] {
        g_real = sqlite3_vfs_find(nullptr);
        g_counting = *g_real;
        g_counting.zName = "quillot-write-lock-refusals";
        g_counting.xOpen = &countingOpen;
        g_counting.pNext = nullptr;
        sqlite3_vfs_register(&g_counting, 0);
        return true;
    }();
    (void)installed;
}
}

WriteLockRefusals::WriteLockRefusals()
{
    installOnce();
    g_previousDefault = sqlite3_vfs_find(nullptr);
    sqlite3_vfs_register(&g_counting, 1);
}

WriteLockRefusals::~WriteLockRefusals()
{
    // Connections that use it go on using it: it stays registered, no longer the default.
    if (g_previousDefault && g_previousDefault != &g_counting)
        sqlite3_vfs_register(g_previousDefault, 1);
}

int WriteLockRefusals::count()
{
    return g_refusals.load();
}

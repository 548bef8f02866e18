#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// Moves the whole data folder to <destination>/QuillotData without ever risking the history:
// every file is copied and checked against its original first, the stores' databases are
// closed (their logs folded in) while that happens, the new place is written to the settings
// and read back, and only then are the originals removed. Anything short of that leaves the
// old folder whole and the setting unchanged.
namespace DataFolderMover {

// What the checks ask of the destination's file system; replaceable in tests.
struct VolumeFacts {
    // None: the volume does not say.
    std::optional<bool> isRemovable, isEjectable, isInternal;
};

struct Environment {
    std::function<bool(const QString& path)> isWritable;
    // None with an empty error: the volume reports no capacity; none with an error: unreadable.
    std::function<std::optional<quint64>(const QString& path, QString* error)> availableBytes;
    // None: the facts could not be read (`error` says why).
    std::function<std::optional<VolumeFacts>(const QString& path, QString* error)> volumeFacts;

    // The running system's answers (access(2), statvfs(3), the block device's sysfs entry).
    static Environment system();
};

// The flags of the disks under a volume, read from a sysfs tree: `volume` is its entry below
// `sysfsRoot`, "dev/block/<major>:<minor>" or, for btrfs, "fs/btrfs/<fsid>". A partition counts
// as its disk, and a device-mapper device (dm-crypt, LVM) or a btrfs volume as the disks under
// it; a disk reached over USB, FireWire or a memory-card reader is not internal. An entry that
// leads to no disk (tmpfs, a network share) reports no flags.
VolumeFacts sysfsVolumeFacts(const QString& sysfsRoot, const QString& volume);

struct Preflight {
    std::optional<QString> error;    // the first failed check's message
    QString destination;             // the chosen folder, links and ".." resolved
    quint64 dataSizeBytes = 0;
    bool isRemovable = false;
    // A partial copy an earlier move left at the destination, which the move will replace.
    bool replacesIncompleteCopy = false;
};

// Runs the checks in order; changes nothing on disk. `dataFolder` is the folder being moved.
Preflight runPreflightChecks(const QString& dataFolder, const QString& destination, const Environment& environment);

// Byte counts as the move and the storage tab show them: KB, MB or GB, 1000 bytes to the KB
// ("1.5 GB", "Zero KB").
QString byteCountText(quint64 bytes);

// The steps at which a test may end the process to see what an interrupted move leaves.
enum class Step {
    copying,        // file `index`: its copy has been opened, nothing written yet
    verifying,      // file `index`: written, not yet compared with its original
    synced,         // every copy checked and on the disk, still under the incomplete name
    renamed,        // the copy carries its final name; the setting not yet written
    settingSaved,   // the setting names the new place; every original still there
    removing,       // original `index` is about to be removed
};

struct Hooks {
    // Called once on the worker's thread before the first file is read: the stores must have
    // let go of their databases when it returns.
    std::function<void()> closeStores;
    std::function<void(qint64 count)> setTotal;
    // Before each file is touched: its path below the data folder, its 0-based index.
    std::function<void(const QString& relativePath, qint64 index, qint64 count)> progress;
    // Test seam: replaces the copy of one file; returns an error text on failure.
    std::function<std::optional<QString>(const QString& from, const QString& to)> copyFile;
    // Set from elsewhere to end the move before the next file (or the next piece of a large
    // one); what was copied so far stays where it is and nothing is removed.
    const std::atomic<bool>* interrupted = nullptr;
    // Test seam: called as the move reaches each step.
    std::function<void(Step step, qint64 index)> reached;
};

struct Result {
    bool succeeded = false;
    bool enumerationFailed = false;
    QString error;             // the failure's description
    qint64 movedFiles = 0;
    QString target;            // <destination>/QuillotData
    // Entries not carried (hidden ones, links, other kinds) or originals that could not be
    // removed: they stay in the old folder, which then stays too.
    QStringList leftBehind;
};

// Copies are made under this name beside the final one and take the final name only once
// every one of them is checked and on the disk: a move cut short (the process killed, the
// power lost) never leaves a folder that looks like a data folder but is not whole. A retry
// starts such a leftover afresh.
inline constexpr const char* kIncompleteFolderName = "QuillotData.incomplete";

// The worker. `dataFolder` is the folder being moved, `destination` the (resolved) parent of
// its new place. Does not reopen the stores: the caller does that whatever the outcome, since
// the setting tells where they belong.
Result moveDataFolder(const QString& dataFolder, const QString& destination, const Hooks& hooks);

// Resolves links and "..": the path itself when it does not exist.
QString resolvedPath(const QString& path);

}

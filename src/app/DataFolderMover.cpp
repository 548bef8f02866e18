#include "app/DataFolderMover.h"

#include "capture/DataFolder.h"
#include "capture/FolderWalk.h"
#include "capture/StoreConnection.h"
#include "capture/URLFileAttribute.h"
#include "core/KRLogger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace DataFolderMover {

namespace {
constexpr const char* kFolderName = "QuillotData";
constexpr qint64 kChunkBytes = 1 << 20;
constexpr off_t kCopyPieceBytes = 64 << 20;

void log(const QString& line)
{
    KRLogger::shared().log(QStringLiteral("[StorageSettingsView] ") + line);
}

const QString kInsideMessage = QStringLiteral(
    "The selected folder is inside the current data directory. Please choose a different location.");
const QString kInterruptedMessage = QStringLiteral("The move was interrupted.");
const QString kExistingMessage = QStringLiteral("The selected folder already contains a \"QuillotData\" directory. Please "
                                                "choose an empty folder or remove the existing QuillotData folder first.");

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<QString> readFileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLatin1(file.readAll()).trimmed();
}

bool readFully(int fd, char* buffer, qint64 bytes)
{
    while (bytes > 0) {
        const ssize_t got = ::read(fd, buffer, size_t(bytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        bytes -= got;
    }
    return true;
}

// Copies one regular file, keeping its mode and times, and reads both back to compare them
// byte for byte. An existing target (left by an earlier attempt) is written over, never the
// original itself: a target that is the same file (a bind mount, a hard link) is refused.
std::optional<QString> copyAndVerify(const QString& from, const QString& to, const std::function<void(Step)>& reached,
                                     const std::atomic<bool>* interrupted)
{
    // A large store is copied and compared a piece at a time, so that a quit is not kept
    // waiting for the whole file.
    const auto stopped = [interrupted] { return interrupted && interrupted->load(); };
    const QByteArray fromName = QFile::encodeName(from), toName = QFile::encodeName(to);
    Fd in(::open(fromName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return errnoText(errno);
    struct stat source {};
    if (::fstat(in.fd, &source) != 0)
        return errnoText(errno);
    if (!S_ISREG(source.st_mode))
        return QStringLiteral("Not a regular file.");
    Fd out(::open(toName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, source.st_mode & 07777));
    if (out.fd < 0)
        return errnoText(errno);
    struct stat target {};
    if (::fstat(out.fd, &target) != 0)
        return errnoText(errno);
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino)
        return QStringLiteral("The destination is the same file as the original.");
    if (::ftruncate(out.fd, 0) != 0)
        return errnoText(errno);
    reached(Step::copying);

    off_t remaining = source.st_size;
    while (remaining > 0) {
        if (stopped())
            return kInterruptedMessage;
        const ssize_t copied = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, size_t(std::min<off_t>(remaining, kCopyPieceBytes)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            // Older kernels across file systems: plain reads and writes.
            thread_local std::vector<char> buffer(kChunkBytes);
            while (true) {
                if (stopped())
                    return kInterruptedMessage;
                const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return errnoText(errno);
                if (got == 0)
                    break;
                for (ssize_t done = 0; done < got;) {
                    const ssize_t put = ::write(out.fd, buffer.data() + done, size_t(got - done));
                    if (put < 0 && errno == EINTR)
                        continue;
                    if (put < 0)
                        return errnoText(errno);
                    done += put;
                }
            }
            break;
        }
        if (copied < 0)
            return errnoText(errno);
        if (copied == 0)
            break;
        remaining -= copied;
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(out.fd, times);
    reached(Step::verifying);

    // The check reads what the file system now holds, not what was sent to it.
    struct stat written {};
    if (::fstat(out.fd, &written) != 0)
        return errnoText(errno);
    if (written.st_size != source.st_size)
        return QStringLiteral("The copy's size differs from the original's.");
    if (::lseek(in.fd, 0, SEEK_SET) < 0 || ::lseek(out.fd, 0, SEEK_SET) < 0)
        return errnoText(errno);
    thread_local std::vector<char> a(kChunkBytes), b(kChunkBytes);
    for (qint64 left = source.st_size; left > 0;) {
        if (stopped())
            return kInterruptedMessage;
        const qint64 chunk = std::min<qint64>(left, kChunkBytes);
        if (!readFully(in.fd, a.data(), chunk) || !readFully(out.fd, b.data(), chunk))
            return QStringLiteral("The copy could not be read back.");
        if (std::memcmp(a.data(), b.data(), size_t(chunk)) != 0)
            return QStringLiteral("The copy differs from the original.");
        left -= chunk;
    }
    return std::nullopt;
}

// The disks at the bottom of a block device: a partition stands for its disk, a device-mapper
// device (dm-crypt, LVM) for the devices it is built on ("slaves"), to any depth.
void collectDisks(const QString& device, int depth, QStringList* disks)
{
    const QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty() || depth > 16)
        return;
    const QStringList below = QDir(path + QStringLiteral("/slaves")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    if (!below.isEmpty()) {
        for (const QString& name : below)
            collectDisks(path + QStringLiteral("/slaves/") + name, depth + 1, disks);
        return;
    }
    const QString disk = QFileInfo::exists(path + QStringLiteral("/partition")) ? QFileInfo(path).path() : path;
    if (!disks->contains(disk))
        disks->append(disk);
}

// The btrfs file system's identity, as its sysfs folder is named; empty for any other.
QString btrfsFsid(const QString& path)
{
    Fd folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    btrfs_ioctl_fs_info_args info {};
    if (folder.fd < 0 || ::ioctl(folder.fd, BTRFS_IOC_FS_INFO, &info) != 0)
        return {};
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(info.fsid), 16)).toString(QUuid::WithoutBraces);
}

std::optional<VolumeFacts> systemVolumeFacts(const QString& path, QString* error)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        *error = errnoText(errno);
        return std::nullopt;
    }
    const QString sysfs = QStringLiteral("/sys");
    // A btrfs volume reports a device number of its own that no block device carries.
    const QString fsid = btrfsFsid(path);
    const QString volume = fsid.isEmpty()
        ? QStringLiteral("dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev))
        : QStringLiteral("fs/btrfs/") + fsid;
    return sysfsVolumeFacts(sysfs, volume);
}
}

VolumeFacts sysfsVolumeFacts(const QString& sysfsRoot, const QString& volume)
{
    const QString entry = sysfsRoot + QLatin1Char('/') + volume;
    QStringList devices;
    if (volume.startsWith(QLatin1String("fs/btrfs/"))) {
        for (const QString& name : QDir(entry + QStringLiteral("/devices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
            devices << entry + QStringLiteral("/devices/") + name;
    } else {
        devices << entry;
    }
    QStringList disks;
    for (const QString& device : std::as_const(devices))
        collectDisks(device, 0, &disks);
    // A volume on several disks counts as removable, or not internal, when any of them does.
    VolumeFacts facts;
    for (const QString& disk : std::as_const(disks)) {
        if (const auto removable = readFileText(disk + QStringLiteral("/removable")))
            facts.isRemovable = facts.isRemovable.value_or(false) || *removable == QLatin1String("1");
        for (const char* bus : {"/usb", "/firewire", "/mmc_host"})
            if (disk.contains(QLatin1String(bus)))
                facts.isInternal = false;
    }
    return facts;
}

namespace {

QString nameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Deepest first, one by one, and the root last: a folder still holding something stays.
bool removeEmptiedFolders(const QString& root, QStringList folders)
{
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    bool removedAll = true;
    for (const QString& relative : std::as_const(folders))
        removedAll = ::rmdir(QFile::encodeName(root + QLatin1Char('/') + relative).constData()) == 0 && removedAll;
    return ::rmdir(QFile::encodeName(root).constData()) == 0 && removedAll;
}

// A folder under the incomplete name holds only copies an earlier attempt made (files and
// folders, nothing hidden, no links); the originals are still where the setting points. Its
// copies may be torn or of captures deleted since, so it is emptied rather than trusted.
// Anything it holds that a move never makes stays, and so does the folder.
bool clearIncompleteCopy(const QString& folder, QString* error)
{
    QStringList files, folders, foreign;
    FolderWalk walk;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        if (entry.name.startsWith(QLatin1Char('.')) || entry.isSymlink)
            foreign << entry.relativePath;
        else
            (entry.isFolder ? folders : files) << entry.relativePath;
        return entry.isFolder;
    };
    bool cleared = QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink() && walk.run(folder) && foreign.isEmpty();
    if (cleared) {
        for (const QString& relative : std::as_const(files))
            cleared = ::unlink(QFile::encodeName(folder + QLatin1Char('/') + relative).constData()) == 0 && cleared;
        cleared = removeEmptiedFolders(folder, folders) && cleared;
    }
    if (!cleared)
        *error = QStringLiteral("The selected folder holds \"") + QLatin1String(kIncompleteFolderName)
            + QStringLiteral("\" with entries an earlier move did not make. Please remove it first.");
    return cleared;
}

// The destination's folder entry is on the disk as well once this returns.
bool renameWithoutReplacing(const QString& from, const QString& to, QString* error)
{
    const QByteArray fromName = QFile::encodeName(from), toName = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) != 0) {
        int failure = errno;
        // File systems without the flag: nothing else writes there during the move.
        if (failure == EINVAL)
            failure = PrivateFiles::entryExists(to) ? EEXIST : ::rename(fromName.constData(), toName.constData()) == 0 ? 0 : errno;
        if (failure != 0) {
            *error = errnoText(failure);
            return false;
        }
    }
    Fd parent(::open(QFile::encodeName(QFileInfo(to).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0 || ::fsync(parent.fd) != 0) {
        *error = errnoText(errno);
        return false;
    }
    return true;
}
}

Environment Environment::system()
{
    Environment environment;
    environment.isWritable = [](const QString& path) {
        return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
    };
    environment.availableBytes = [](const QString& path, QString* error) -> std::optional<quint64> {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) {
            *error = errnoText(errno);
            return std::nullopt;
        }
        return quint64(info.f_bavail) * quint64(info.f_frsize);
    };
    environment.volumeFacts = systemVolumeFacts;
    return environment;
}

QString resolvedPath(const QString& path)
{
    // The part that exists is resolved (links, ".."), the rest appended as written.
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& piece : rest)
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + piece;
    return resolved;
}

QString byteCountText(quint64 bytes)
{
    // As the file manager counts: nothing is "Zero KB", anything else at least 1 KB; a unit
    // changes where the rounded figure would reach 1000; no trailing zeros ("2 MB").
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const double kilobytes = double(bytes) / 1000.0;
    if (kilobytes < 999.5)
        return QString::number(std::max<qint64>(1, std::llround(kilobytes))) + QStringLiteral(" KB");
    const double megabytes = kilobytes / 1000.0;
    if (megabytes < 999.95)
        return QString::number(megabytes, 'f', 1).remove(trailingZeros) + QStringLiteral(" MB");
    return QString::number(megabytes / 1000.0, 'f', 2).remove(trailingZeros) + QStringLiteral(" GB");
}

Preflight runPreflightChecks(const QString& dataFolder, const QString& destination, const Environment& environment)
{
    Preflight result;
    const QString source = resolvedPath(dataFolder);
    result.destination = resolvedPath(destination);
    if (result.destination == source || result.destination.startsWith(source + QLatin1Char('/'))
        || source == QLatin1String("/")) {
        result.error = kInsideMessage;
        return result;
    }
    if (PrivateFiles::entryExists(result.destination + QLatin1Char('/') + QLatin1String(kFolderName))) {
        result.error = kExistingMessage;
        return result;
    }
    if (!environment.isWritable(result.destination)) {
        result.error = QStringLiteral("Quillot doesn't have permission to write to \"") + nameOf(result.destination)
            + QStringLiteral("\". Please choose a different location or check the folder's permissions.");
        return result;
    }

    result.replacesIncompleteCopy = PrivateFiles::entryExists(result.destination + QLatin1Char('/') + QLatin1String(kIncompleteFolderName));
    result.dataSizeBytes = folderSize(source);
    log(QStringLiteral("Current data size: ") + byteCountText(result.dataSizeBytes));
    QString error;
    const std::optional<quint64> available = environment.availableBytes(result.destination, &error);
    if (!available && !error.isEmpty()) {
        log(QStringLiteral("Could not read volume capacity: ") + error);
    } else if (available) {
        log(QStringLiteral("Available space: ") + byteCountText(*available));
        if (result.dataSizeBytes != 0 && *available < result.dataSizeBytes) {
            result.error = QStringLiteral("Not enough space. Moving your data requires ") + byteCountText(result.dataSizeBytes)
                + QStringLiteral(" but only ") + byteCountText(*available) + QStringLiteral(" is available at the destination.");
            return result;
        }
    }

    error.clear();
    if (const std::optional<VolumeFacts> facts = environment.volumeFacts(result.destination, &error)) {
        result.isRemovable = facts->isRemovable.value_or(false) || facts->isEjectable.value_or(false)
            || !facts->isInternal.value_or(true);
        log(QStringLiteral("isRemovable: ") + (result.isRemovable ? QStringLiteral("true") : QStringLiteral("false")));
    } else {
        log(QStringLiteral("Could not read volume info: ") + error);
    }
    return result;
}

Result moveDataFolder(const QString& dataFolder, const QString& destination, const Hooks& hooks)
{
    Result result;
    const QString source = resolvedPath(dataFolder);
    result.target = resolvedPath(destination) + QLatin1Char('/') + QLatin1String(kFolderName);
    log(QStringLiteral("==> Source: ") + source);
    log(QStringLiteral("==> Dest:   ") + result.target);
    auto fail = [&](const QString& error) {
        result.error = error;
        return result;
    };
    // A retry runs no checks, so the worker refuses on its own to copy a folder into itself.
    if (result.target == source || result.target.startsWith(source + QLatin1Char('/'))
        || source.startsWith(result.target + QLatin1Char('/')))
        return fail(kInsideMessage);

    const auto interrupted = [&] { return hooks.interrupted && hooks.interrupted->load(); };
    // The stores let go of their files and their logs are folded in, so each database is whole
    // in its one file; side files that remain are copied with it all the same.
    if (hooks.closeStores)
        hooks.closeStores();
    if (interrupted())
        return fail(kInterruptedMessage);
    for (const char* name : {DataFolder::kTextDatabase, DataFolder::kUsageDatabase, DataFolder::kNotesDatabase}) {
        StoreConnection::checkpoint(source + QLatin1Char('/') + QLatin1String(name), StoreConnection::kCheckpointBusyTimeoutMs,
                                    hooks.interrupted);
    }

    // Hidden entries, links and folders that hold them stay where they are: they are reported,
    // never removed.
    QStringList files, folders;
    FolderWalk walk;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        // A quit ends the walk: nothing more is listed or entered.
        if (interrupted())
            return false;
        if (entry.name.startsWith(QLatin1Char('.')) || entry.isSymlink) {
            result.leftBehind << entry.relativePath;
            return false;
        }
        (entry.isFolder ? folders : files) << entry.relativePath;
        return entry.isFolder;
    };
    QString walkError;
    if (!QFileInfo(source).isDir() || !walk.run(source, &walkError)) {
        if (!walkError.isEmpty())
            log(QStringLiteral("==> ") + walkError);
        result.enumerationFailed = true;
        return fail(QStringLiteral("Could not enumerate source directory."));
    }
    if (interrupted())
        return fail(kInterruptedMessage);
    const qint64 count = files.size();
    log(QStringLiteral("==> Total files to move: ") + QString::number(count));
    if (hooks.setTotal)
        hooks.setTotal(count);

    const QString parent = resolvedPath(destination);
    const QString incomplete = parent + QLatin1Char('/') + QLatin1String(kIncompleteFolderName);
    QString error;
    // A retry runs no checks: whatever holds the final name was not made by this move.
    if (PrivateFiles::entryExists(result.target))
        return fail(kExistingMessage);
    if (PrivateFiles::entryExists(incomplete) && !clearIncompleteCopy(incomplete, &error)) {
        log(QStringLiteral("==> ") + error);
        return fail(error);
    }
    if (!PrivateFiles::makeFolders(incomplete, &error))
        return fail(error);
    // A failure takes back what this move copied (a full disk keeps nothing of it); a move cut
    // short by a quit leaves its copies for the next attempt, which starts them afresh.
    auto failAndClear = [&](const QString& failure) {
        QString ignored;
        if (!interrupted() && clearIncompleteCopy(incomplete, &ignored))
            log(QStringLiteral("==> Removed the partial copy"));
        return fail(failure);
    };
    auto reached = [&](Step step, qint64 index) {
        if (hooks.reached)
            hooks.reached(step, index);
    };
    QString madeFolder = incomplete;
    for (qint64 i = 0; i < count; ++i) {
        if (interrupted())
            return fail(kInterruptedMessage);
        const QString& relative = files[i];
        if (hooks.progress)
            hooks.progress(relative, i, count);
        const QString to = incomplete + QLatin1Char('/') + relative;
        const QString folder = QFileInfo(to).path();
        if (folder != madeFolder) {
            if (!PrivateFiles::makeFolders(folder, &error)) {
                log(QStringLiteral("==> Failed on ") + relative + QStringLiteral(": ") + error);
                return failAndClear(error);
            }
            madeFolder = folder;
        }
        const QString from = source + QLatin1Char('/') + relative;
        const std::optional<QString> copyError = hooks.copyFile
            ? hooks.copyFile(from, to)
            : copyAndVerify(from, to, [&](Step step) { reached(step, i); }, hooks.interrupted);
        if (copyError) {
            log(QStringLiteral("==> Failed on ") + relative + QStringLiteral(": ") + *copyError);
            return failAndClear(*copyError);
        }
    }

    // Every copy is on the disk before it takes the final name, and that name is on the disk
    // before the setting points at it. Flushing a slow drive can take long, and nothing can
    // break it off: a quit stops before it, and leaves the copy under its incomplete name.
    if (interrupted())
        return fail(kInterruptedMessage);
    {
        Fd copies(::open(QFile::encodeName(incomplete).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (copies.fd < 0 || ::syncfs(copies.fd) != 0)
            return failAndClear(errnoText(errno));
    }
    reached(Step::synced, count);
    if (interrupted())
        return fail(kInterruptedMessage);
    if (!renameWithoutReplacing(incomplete, result.target, &error))
        return failAndClear(error);
    reached(Step::renamed, count);
    if (interrupted()) {
        // Under its incomplete name again: the old folder stays in use, as after any quit
        // before the setting is saved.
        if (!renameWithoutReplacing(result.target, incomplete, &error))
            log(QStringLiteral("==> ") + error);
        return fail(kInterruptedMessage);
    }

    // The new place counts only once the settings file says so.
    Settings& settings = Settings::shared();
    const QString key = QString::fromLatin1(kRootPathKey);
    const std::optional<QString> previous = settings.stringValue(key);
    settings.setValue(key, parent);
    settings.reload();
    if (settings.stringValue(key) != parent) {
        if (previous)
            settings.setValue(key, *previous);
        else
            settings.remove(key);
        // Under its incomplete name again, so that a retry is not refused by it.
        renameWithoutReplacing(result.target, incomplete, &error);
        log(QStringLiteral("==> Could not save the new location"));
        return failAndClear(QStringLiteral("The new location could not be saved in the settings."));
    }
    reached(Step::settingSaved, count);

    for (qint64 i = 0; i < count; ++i) {
        reached(Step::removing, i);
        if (interrupted()) {
            // The new folder is in use; what is left of the old one are originals already
            // copied.
            log(QStringLiteral("==> Quitting: ") + QString::number(count - i) + QStringLiteral(" originals stay in ") + source);
            result.succeeded = true;
            result.movedFiles = count;
            for (; i < count; ++i)
                result.leftBehind << files[i];
            return result;
        }
        if (::unlink(QFile::encodeName(source + QLatin1Char('/') + files[i]).constData()) != 0)
            result.leftBehind << files[i];
    }
    removeEmptiedFolders(source, folders);
    for (const QString& entry : std::as_const(result.leftBehind))
        log(QStringLiteral("==> Left in ") + source + QStringLiteral(": ") + entry);

    result.succeeded = true;
    result.movedFiles = count;
    log(QStringLiteral("==> Move complete: ") + result.target);
    return result;
}

}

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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace DataFolderMover {

namespace {
constexpr const char* kFolderName = "QuillotData";
constexpr qint64 kChunkBytes = 1 << 20;

void log(const QString& line)
{
    KRLogger::shared().log(QStringLiteral("[StorageSettingsView] ") + line);
}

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
std::optional<QString> copyAndVerify(const QString& from, const QString& to)
{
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

    off_t remaining = source.st_size;
    while (remaining > 0) {
        const ssize_t copied = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, size_t(remaining), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            // Older kernels across file systems: plain reads and writes.
            std::vector<char> buffer(kChunkBytes);
            while (true) {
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

    // The check reads what the file system now holds, not what was sent to it.
    struct stat written {};
    if (::fstat(out.fd, &written) != 0)
        return errnoText(errno);
    if (written.st_size != source.st_size)
        return QStringLiteral("The copy's size differs from the original's.");
    if (::lseek(in.fd, 0, SEEK_SET) < 0 || ::lseek(out.fd, 0, SEEK_SET) < 0)
        return errnoText(errno);
    std::vector<char> a(kChunkBytes), b(kChunkBytes);
    for (qint64 left = source.st_size; left > 0;) {
        const qint64 chunk = std::min<qint64>(left, kChunkBytes);
        if (!readFully(in.fd, a.data(), chunk) || !readFully(out.fd, b.data(), chunk))
            return QStringLiteral("The copy could not be read back.");
        if (std::memcmp(a.data(), b.data(), size_t(chunk)) != 0)
            return QStringLiteral("The copy differs from the original.");
        left -= chunk;
    }
    return std::nullopt;
}

// The volume's flags from the block device behind the path: "removable" of the disk, and a
// disk reached over USB, FireWire or a memory-card reader counts as not internal. A path on no
// block device (tmpfs, a network share) reports no flags.
std::optional<VolumeFacts> sysfsVolumeFacts(const QString& path, QString* error)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        *error = errnoText(errno);
        return std::nullopt;
    }
    const QString link = QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
    QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty())
        return VolumeFacts{};
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        device = QFileInfo(device).path();
    VolumeFacts facts;
    if (const auto removable = readFileText(device + QStringLiteral("/removable")))
        facts.isRemovable = *removable == QLatin1String("1");
    for (const char* bus : {"/usb", "/firewire", "/mmc_host"})
        if (device.contains(QLatin1String(bus)))
            facts.isInternal = false;
    return facts;
}

QString nameOf(const QString& path)
{
    return QFileInfo(path).fileName();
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
    environment.volumeFacts = sysfsVolumeFacts;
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
    // As a file manager counts: KB for anything below a megabyte, zero included.
    if (bytes < 1000000)
        return QString::number(qRound64(double(bytes) / 1000.0)) + QStringLiteral(" KB");
    const double megabytes = double(bytes) / 1e6;
    if (megabytes < 1000)
        return QString::number(megabytes, 'f', 1).remove(QRegularExpression(QStringLiteral("\\.0$"))) + QStringLiteral(" MB");
    return QString::number(megabytes / 1000, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))) + QStringLiteral(" GB");
}

Preflight runPreflightChecks(const QString& dataFolder, const QString& destination, const Environment& environment)
{
    Preflight result;
    const QString source = resolvedPath(dataFolder);
    result.destination = resolvedPath(destination);
    if (result.destination == source || result.destination.startsWith(source + QLatin1Char('/'))
        || source == QLatin1String("/")) {
        result.error = QStringLiteral("The selected folder is inside the current data directory. Please choose a different location.");
        return result;
    }
    const QString target = result.destination + QLatin1Char('/') + QLatin1String(kFolderName);
    struct stat ignored {};
    if (::lstat(QFile::encodeName(target).constData(), &ignored) == 0) {
        result.error = QStringLiteral("The selected folder already contains a \"QuillotData\" directory. Please choose an "
                                      "empty folder or remove the existing QuillotData folder first.");
        return result;
    }
    if (!environment.isWritable(result.destination)) {
        result.error = QStringLiteral("Quillot doesn't have permission to write to \"") + nameOf(result.destination)
            + QStringLiteral("\". Please choose a different location or check the folder's permissions.");
        return result;
    }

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
        return fail(QStringLiteral("The selected folder is inside the current data directory. Please choose a different location."));

    // The stores let go of their files and their logs are folded in, so each database is whole
    // in its one file; side files that remain are copied with it all the same.
    if (hooks.closeStores)
        hooks.closeStores();
    for (const char* name : {DataFolder::kTextDatabase, DataFolder::kUsageDatabase, DataFolder::kNotesDatabase})
        StoreConnection::checkpoint(source + QLatin1Char('/') + QLatin1String(name));

    // Hidden entries, links and folders that hold them stay where they are: they are reported,
    // never removed.
    QStringList files, folders;
    FolderWalk walk;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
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
    const qint64 count = files.size();
    log(QStringLiteral("==> Total files to move: ") + QString::number(count));
    if (hooks.setTotal)
        hooks.setTotal(count);

    QString error;
    if (!PrivateFiles::makeFolders(result.target, &error))
        return fail(error);
    QString madeFolder = result.target;
    for (qint64 i = 0; i < count; ++i) {
        if (hooks.interrupted && hooks.interrupted->load())
            return fail(QStringLiteral("The move was interrupted."));
        const QString& relative = files[i];
        if (hooks.progress)
            hooks.progress(relative, i, count);
        const QString to = result.target + QLatin1Char('/') + relative;
        const QString parent = QFileInfo(to).path();
        if (parent != madeFolder) {
            if (!PrivateFiles::makeFolders(parent, &error)) {
                log(QStringLiteral("==> Failed on ") + relative + QStringLiteral(": ") + error);
                return fail(error);
            }
            madeFolder = parent;
        }
        const QString from = source + QLatin1Char('/') + relative;
        const std::optional<QString> copyError = hooks.copyFile ? hooks.copyFile(from, to) : copyAndVerify(from, to);
        if (copyError) {
            log(QStringLiteral("==> Failed on ") + relative + QStringLiteral(": ") + *copyError);
            return fail(*copyError);
        }
    }

    // Every copy is on the disk before the originals can go.
    {
        Fd target(::open(QFile::encodeName(result.target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (target.fd < 0 || ::syncfs(target.fd) != 0)
            return fail(errnoText(errno));
    }

    // The new place counts only once the settings file says so.
    Settings& settings = Settings::shared();
    const QString key = QString::fromLatin1(kRootPathKey);
    const std::optional<QString> previous = settings.stringValue(key);
    const QString parent = resolvedPath(destination);
    settings.setValue(key, parent);
    settings.reload();
    if (settings.stringValue(key) != parent) {
        if (previous)
            settings.setValue(key, *previous);
        else
            settings.remove(key);
        log(QStringLiteral("==> Could not save the new location"));
        return fail(QStringLiteral("The new location could not be saved in the settings."));
    }

    for (const QString& relative : std::as_const(files)) {
        if (::unlink(QFile::encodeName(source + QLatin1Char('/') + relative).constData()) != 0)
            result.leftBehind << relative;
    }
    // Deepest first, one by one: a folder still holding something stays.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString& relative : std::as_const(folders))
        ::rmdir(QFile::encodeName(source + QLatin1Char('/') + relative).constData());
    ::rmdir(QFile::encodeName(source).constData());
    for (const QString& entry : std::as_const(result.leftBehind))
        log(QStringLiteral("==> Left in ") + source + QStringLiteral(": ") + entry);

    result.succeeded = true;
    result.movedFiles = count;
    log(QStringLiteral("==> Move complete: ") + result.target);
    return result;
}

}

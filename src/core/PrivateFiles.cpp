/*
 * Creates owner-only folders and files, and reads files only under bounds on what they are.
 * makeFolders walks the absolute path one component at a time, making each missing folder with
 * kFolderMode and stating that mode again with chmod. writeAtomically fills a mkstemp file beside
 * the destination and renames it into place, unlinking it on any failure. readRegularFile checks
 * the entry with stat or lstat, opens it non-blocking, checks the opened fd again by the same
 * rules and reads it in 64 KiB chunks up to maxBytes.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {
QString errnoText(int err, const QString& path)
{
    return QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(" (") + path + QStringLiteral(")");
}

// Closes the fd when leaving scope; a path that closes it by hand sets it to -1 first so it is not
// closed twice.
struct FdCloser {
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
}

bool makeFolders(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // For example "a//./b" relative to /home/u becomes /home/u/a/b, and current grows through
    // /home, /home/u, /home/u/a and /home/u/a/b, each checked in turn.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        // stat follows links, so a link to a folder counts as an existing folder; anything else at
        // that path fails with ENOTDIR.
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (error)
                *error = errnoText(ENOTDIR, current);
            return false;
        }
        if (::mkdir(native.constData(), kFolderMode) != 0) {
            // Made by someone else meanwhile: an existing folder keeps its mode.
            if (errno == EEXIST)
                continue;
            if (error)
                *error = errnoText(errno, current);
            return false;
        }
        // mkdir's mode went through the umask; state it exactly.
        ::chmod(native.constData(), kFolderMode);
    }
    return true;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error, bool sync, unsigned mode)
{
    const QFileInfo info(path);
    // A hidden name in the destination's own folder keeps the rename on one file system; mkstemp
    // replaces the six X characters with a unique suffix.
    const QString tempPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX");
    QByteArray tempName = QFile::encodeName(tempPath);
    FdCloser file{::mkstemp(tempName.data())};
    if (file.fd < 0) {
        if (error)
            *error = errnoText(errno, path);
        return false;
    }
    auto fail = [&](int err) {
        if (error)
            *error = errnoText(err, path);
        ::unlink(tempName.constData());
        return false;
    };
    if (::fchmod(file.fd, kFileMode) != 0)
        return fail(errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take only part of the bytes; the loop resumes where it stopped and retries on
    // EINTR.
    while (left > 0) {
        const ssize_t n = ::write(file.fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += n;
        left -= n;
    }
    // Another mode is applied only after the last byte, so a partly written file is never open to
    // others.
    if (mode != kFileMode && ::fchmod(file.fd, mode) != 0)
        return fail(errno);
    if (sync && ::fsync(file.fd) != 0)
        return fail(errno);
    // close can report a delayed write error; the fd is marked closed either way.
    if (::close(file.fd) != 0) {
        file.fd = -1;
        return fail(errno);
    }
    file.fd = -1;
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    return true;
}

ReadOutcome readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error, ReadRules rules)
{
    auto unreadable = [&](const QString& why) {
        if (error)
            *error = why;
        return ReadOutcome::Unreadable;
    };
    auto kindProblem = [maxBytes, rules](const struct stat& st) -> QString {
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("a link");
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("not a regular file");
        if (rules.ownerOnly && st.st_uid != ::getuid())
            return QStringLiteral("a file of another user");
        if (st.st_size > maxBytes)
            return QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return QString();
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Looked at before it is opened, so no device or FIFO is ever opened.
    if ((rules.followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) {
        if (errno == ENOENT)
            return ReadOutcome::Absent;
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (const QString why = kindProblem(st); !why.isEmpty())
        return unreadable(why);
    // O_NONBLOCK keeps the open from waiting on a FIFO swapped in after the check, and O_NOFOLLOW
    // fails the open on a link when links are not followed.
    FdCloser file{::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (rules.followLinks ? 0 : O_NOFOLLOW))};
    if (file.fd < 0)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    // It may have been replaced between the look and the open.
    if (::fstat(file.fd, &st) != 0)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    if (const QString why = kindProblem(st); !why.isEmpty())
        return unreadable(why);
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        content.append(buffer, n);
        // A file that grows while it is read is held to the same bound.
        if (content.size() > maxBytes)
            return unreadable(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    }
    if (bytes)
        *bytes = std::move(content);
    return ReadOutcome::Read;
}

bool entryExists(const QString& path)
{
    struct stat ignored {};
    // lstat does not follow a link, so a dangling link still counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &ignored) == 0;
}

}

/*
 * Removes a folder tree below a base folder using descriptors opened relative to their parent, and
 * never follows a symbolic link on the way down or inside the tree. removeBelow checks the
 * relative path, opens each piece in turn, and hands the last folder to emptyFolder. emptyFolder
 * goes depth-first, removing each entry before the folder itself is removed. Failures come back as
 * one text naming the target, and emptyFolder keeps going after an error and reports only the
 * first errno.
 */
#include "capture/FolderRemoval.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Owns one file descriptor and closes it when destroyed. Moving leaves -1 behind, so no descriptor
// is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Empties the open folder (taking ownership of the descriptor). Returns the first errno, 0 on success.
int emptyFolder(int folderFd)
{
    // On success fdopendir takes over folderFd and DirHandle closes it. On failure it is closed by
    // hand, so the caller never closes it.
    DirHandle dir(::fdopendir(folderFd));
    if (!dir) {
        const int code = errno;
        ::close(folderFd);
        return code;
    }
    const int fd = ::dirfd(dir.get());
    // Names are gathered before anything is removed, because POSIX leaves unspecified what readdir
    // returns for entries unlinked while it is walking.
    std::vector<std::pair<std::string, unsigned char>> entries;
    // errno is cleared so that a null from readdir can be told apart: the end of the folder leaves
    // 0, and a read error sets it.
    errno = 0;
    while (const dirent* d = ::readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            entries.emplace_back(d->d_name, d->d_type);
    }
    int firstError = errno;
    for (const auto& [name, type] : entries) {
        bool isFolder = type == DT_DIR;
        // Some file systems report no type, so fstatat on the entry itself decides. A symbolic
        // link to a folder counts as a file: the link is unlinked and its target is untouched.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            // O_NOFOLLOW makes this open fail if the entry was replaced by a link after its type
            // was read.
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int code = child < 0 ? errno : emptyFolder(child);
            // The child is emptied first, and the recursion closes its descriptor, because
            // AT_REMOVEDIR only removes an empty folder.
            if (code == 0 && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0)
                continue;
            if (firstError == 0)
                firstError = code != 0 ? code : errno;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && firstError == 0) {
            firstError = errno;
        }
    }
    return firstError;
}
}

namespace FolderRemoval {

std::optional<QString> removeBelow(const QString& base, const QString& relativePath)
{
    const QString target = base + QLatin1Char('/') + relativePath;
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only downward relative paths pass. "a/b/c" splits into three pieces, doubled or leading
    // slashes leave no empty pieces, and "../x", "a/./b" or an empty path are refused before
    // anything is opened.
    if (pieces.isEmpty() || pieces.contains(QStringLiteral("..")) || pieces.contains(QStringLiteral(".")))
        return QStringLiteral("Could not remove ") + target + QStringLiteral(": not a folder below ") + base;

    // The base is opened without O_NOFOLLOW, so a link at the base is followed; only what lies
    // below it is not.
    Descriptor parent(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return QStringLiteral("Could not remove ") + target + QStringLiteral(": ") + systemError(errno);
    // Every piece but the last is opened relative to the one before, so no path text is resolved
    // twice.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QByteArray name = QFile::encodeName(pieces[i]);
        Descriptor next(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int code = errno;
            // ELOOP is what O_NOFOLLOW gives on a link. The message then names the pieces walked
            // so far, for example "a/b" when the second piece fails.
            return QStringLiteral("Could not remove ") + target + QStringLiteral(": ")
                + (code == ELOOP || code == ENOTDIR ? pieces.mid(0, i + 1).join(QLatin1Char('/')) + QStringLiteral(" is not a folder (or is a symbolic link)")
                                                    : systemError(code));
        }
        // Move assignment swaps, so the descriptor being replaced is closed when next goes out of
        // scope.
        parent = std::move(next);
    }

    const QByteArray last = QFile::encodeName(pieces.last());
    const int folder = ::openat(parent.get(), last.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int code = errno;
        return QStringLiteral("Could not remove ") + target + QStringLiteral(": ")
            + (code == ELOOP || code == ENOTDIR ? QStringLiteral("not a folder (or a symbolic link)") : systemError(code));
    }
    // emptyFolder takes over the folder descriptor and closes it whether or not it succeeds.
    if (const int code = emptyFolder(folder); code != 0)
        return QStringLiteral("Could not remove ") + target + QStringLiteral(": ") + systemError(code);
    if (::unlinkat(parent.get(), last.constData(), AT_REMOVEDIR) != 0)
        return QStringLiteral("Could not remove ") + target + QStringLiteral(": ") + systemError(errno);
    // None means the whole tree, including the target folder, is gone.
    return std::nullopt;
}

}

#include "capture/FolderWalk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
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

struct RawEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

QString failure(const QString& path, int error)
{
    return QStringLiteral("Could not list ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

int openFolderAt(int parentFd, const char* name)
{
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
}

bool FolderWalk::run(const QString& folder, QString* error) const
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = failure(folder, errno);
        return false;
    }
    return walkOpenFolder(fd, QString(), error);
}

// Takes ownership of folderFd.
bool FolderWalk::walkOpenFolder(int folderFd, const QString& relativePath, QString* error) const
{
    DirHandle dir(::fdopendir(folderFd));
    if (!dir) {
        const int code = errno;
        ::close(folderFd);
        if (error && error->isEmpty())
            *error = failure(relativePath, code);
        return false;
    }
    const int fd = ::dirfd(dir.get());

    std::vector<RawEntry> entries;
    errno = 0;
    while (const dirent* d = ::readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        if (skipHidden && d->d_name[0] == '.')
            continue;
        entries.push_back({d->d_name, d->d_type});
    }
    if (errno != 0) {
        if (error && error->isEmpty())
            *error = failure(relativePath, errno);
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });

    bool complete = true;
    for (const RawEntry& raw : entries) {
        Entry entry;
        entry.name = QFile::decodeName(raw.name.c_str());
        entry.relativePath = relativePath.isEmpty() ? entry.name : relativePath + QLatin1Char('/') + entry.name;
        unsigned char type = raw.type;
        if (type == DT_UNKNOWN || wantSizes) {
            struct stat st {};
            if (::fstatat(fd, raw.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
                entry.sizeBytes = st.st_size;
            }
        }
        entry.isFolder = type == DT_DIR;
        entry.isSymlink = type == DT_LNK;
        entry.isFile = type == DT_REG;

        const bool enter = onEntry ? onEntry(entry) : true;
        if (!entry.isFolder || !enter)
            continue;
        const int childFd = openFolderAt(fd, raw.name.c_str());
        bool listed = false;
        if (childFd < 0) {
            if (error && error->isEmpty())
                *error = failure(entry.relativePath, errno);
        } else {
            listed = walkOpenFolder(childFd, entry.relativePath, error);
        }
        complete = complete && listed;
        if (onFolderDone)
            onFolderDone(entry, listed);
    }
    return complete;
}

/*
 * Reads file-system facts with POSIX calls. These are one item's size and dates through lstat, a
 * folder's entries through opendir and readdir, and the bytes under a folder, added up
 * recursively. folderSize lists a folder, adds each entry's own size from URLFileAttribute, then
 * descends into the entry unless it is a symbolic link.
 */
#include "capture/URLFileAttribute.h"

#include "core/KRLogger.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {
// This is the deleter that closes the DIR on each return from listDirectory.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

QString errnoText(int err, const QString& path)
{
    return QStringLiteral("The folder “%1” couldn’t be opened: %2").arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(err)));
}
}

URLFileAttribute::URLFileAttribute(const QString& path)
{
    struct stat st {};
    // If lstat fails, all three fields stay empty.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    // st_size is signed, so a negative value is left out rather than wrapped.
    if (st.st_size >= 0)
        fileSize = quint64(st.st_size);
    // Seconds and nanoseconds become milliseconds, and anything finer is dropped: tv_sec 12 and
    // tv_nsec 345678901 give 12000 + 345 = 12345.
    modificationDate = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    const QFileInfo info(path);
    const QDateTime birth = info.birthTime();
    // Where no birth time can be read, creationDate stays empty.
    if (birth.isValid())
        creationDate = birth;
}

std::optional<quint64> fileSize(const QString& path)
{
    return URLFileAttribute(path).fileSize;
}

QStringList listDirectory(const QString& folder)
{
    QStringList entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir) {
        KRLogger::shared().log(QStringLiteral("[URL] Error: ") + errnoText(errno, folder));
        return entries;
    }
    // Both "/a" and "/a/" give entries like "/a/x", with no doubled slash.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (const dirent* entry = ::readdir(dir.get())) {
        // Skipping these keeps folderSize from walking back into the folder itself or its parent.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        entries << prefix + QFile::decodeName(entry->d_name);
    }
    return entries;
}

quint64 folderSize(const QString& folder)
{
    quint64 total = 0;
    for (const QString& entry : listDirectory(folder)) {
        const URLFileAttribute attributes(entry);
        // An entry that lstat can't read counts as 0 bytes.
        total += attributes.fileSize.value_or(0);
        // A link to a folder would count that folder twice, or loop forever.
        struct stat st {};
        if (::lstat(QFile::encodeName(entry).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            continue;
        total += folderSize(entry);
    }
    return total;
}

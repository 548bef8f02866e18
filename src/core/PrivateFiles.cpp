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
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (error)
                *error = errnoText(ENOTDIR, current);
            return false;
        }
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST) {
            if (error)
                *error = errnoText(errno, current);
            return false;
        }
        // mkdir's mode went through the umask; state it exactly.
        ::chmod(native.constData(), kFolderMode);
    }
    return true;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error, bool sync)
{
    const QFileInfo info(path);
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
    if (sync && ::fsync(file.fd) != 0)
        return fail(errno);
    if (::close(file.fd) != 0) {
        file.fd = -1;
        return fail(errno);
    }
    file.fd = -1;
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    return true;
}

}

#include "capture/CaptureLeftovers.h"

#include "capture/DataFolder.h"
#include "capture/FolderWalk.h"
#include "core/KRLogger.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

#include <sys/stat.h>

namespace CaptureLeftovers {

namespace {
// yyyy/MM/dd/HH/<file>
constexpr int kHourFolderFileDepth = 5;

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[CaptureLeftovers] ") + message);
}

const QRegularExpression& copyName()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,18})") + QLatin1String(DataFolder::kTempSuffix)
                                            + QStringLiteral("\\.jpeg$"));
    return pattern;
}

std::optional<qint64> epochOfName(const QRegularExpression& pattern, const QString& fileName)
{
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// A copy replaced by a link since the folder was listed is not followed: it has no size.
qint64 ownSize(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

void sortOldestFirst(std::vector<File>& files)
{
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return std::tie(a.epochSeconds, a.path) < std::tie(b.epochSeconds, b.path); });
}

// mkstemp's six letters or digits after the target's name.
const QRegularExpression& temporaryName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.[0-9]+(") + QLatin1String(DataFolder::kTempSuffix)
                                            + QStringLiteral(")?\\.jpeg\\.[A-Za-z0-9]{6}$"));
    return pattern;
}
}

std::optional<qint64> copyEpochSeconds(const QString& fileName)
{
    return epochOfName(copyName(), fileName);
}

bool isWriteTemporary(const QString& fileName)
{
    return temporaryName().match(fileName).hasMatch();
}

Found sweep(const QString& screenshotsPath)
{
    Found found;
    QStringList temporaries;
    FolderWalk walk;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        if (entry.isFolder)
            return entry.relativePath.count(QLatin1Char('/')) < kHourFolderFileDepth - 1;
        if (entry.relativePath.count(QLatin1Char('/')) != kHourFolderFileDepth - 1)
            return true;
        const QString path = screenshotsPath + QLatin1Char('/') + entry.relativePath;
        if (const std::optional<qint64> epoch = copyEpochSeconds(entry.name))
            found.copies.push_back({path, *epoch, entry.isFile ? ownSize(path) : 0});
        else if (entry.isFile && isWriteTemporary(entry.name))
            temporaries << path;
        return true;
    };
    walk.run(screenshotsPath);

    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleTemporarySeconds);
    for (const QString& path : temporaries) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_mtim.tv_sec > staleBefore.toSecsSinceEpoch())
            continue;
        QFile file(path);
        if (file.remove())
            log(QStringLiteral("Removed an unfinished write: ") + path);
        else
            log(QStringLiteral("Could not remove an unfinished write: ") + path + QStringLiteral(": ") + file.errorString());
    }

    sortOldestFirst(found.copies);
    return found;
}

}

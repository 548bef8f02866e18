/*
 * Builds screenshot paths under DataFolder::screenshotsPath() from epoch seconds or dates,
 * creating each folder before it returns it so callers can write into it straight away. writeShot
 * goes through writeNamed, which goes through hourFolderOf and then writeFile.
 */
#include "support/DayFolderBuilder.h"

#include "capture/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DayFolderBuilder {

qint64 localSeconds(const QDate& day, int hour, int minute, int second)
{
    // Read in the machine's local time zone, so the same arguments give different epoch seconds on
    // machines in other zones.
    return QDateTime(day, QTime(hour, minute, second), Qt::LocalTime).toSecsSinceEpoch();
}

QString hourFolderOf(qint64 epochSeconds)
{
    const QString folder = DataFolder::screenshotsPath() + QLatin1Char('/')
        + DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(epochSeconds));
    QDir().mkpath(folder);
    return folder;
}

QString dayFolderOf(const QDate& day)
{
    // Built from the date alone rather than from a moment, so no time zone conversion takes part.
    const QString folder = DataFolder::screenshotsPath() + QLatin1Char('/') + day.toString(QStringLiteral("yyyy/MM/dd"));
    QDir().mkpath(folder);
    return folder;
}

QString writeShot(qint64 epochSeconds)
{
    return writeNamed(epochSeconds, QString::number(epochSeconds) + QStringLiteral(".jpeg"));
}

QString writeNamed(qint64 epochSecondsForFolder, const QString& name)
{
    const QString path = hourFolderOf(epochSecondsForFolder) + QLatin1Char('/') + name;
    writeFile(path);
    return path;
}

void writeFile(const QString& path)
{
    // Creating the parent first lets callers pass a path whose folder does not exist yet; a file
    // that cannot be opened is left unwritten and no error is reported.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("\xFF\xD8\xFF\xD9");
}

}

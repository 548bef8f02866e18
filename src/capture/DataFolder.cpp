/*
 * Builds every data path afresh from the stored parent folder, or else the home folder, so a
 * changed setting takes effect at the next call.
 */
#include "capture/DataFolder.h"

#include "core/Settings.h"

#include <QDir>

QString rootPath()
{
    // A stored parent is used as given, because the folder name already begins with a slash.
    if (const auto parent = Settings::shared().stringValue(QString::fromLatin1(kRootPathKey)))
        return *parent + QLatin1String(DataFolder::kFolderName);
    return QDir::homePath() + QLatin1String(DataFolder::kFolderName);
}

namespace DataFolder {

QString screenshotsPath()
{
    return rootPath() + QLatin1Char('/') + QLatin1String(kScreenshotsFolder);
}

QString databasePath(const char* fileName)
{
    return rootPath() + QLatin1Char('/') + QLatin1String(fileName);
}

QString hourFolderName(const QDateTime& moment)
{
    // QDateTime::toString(format) always uses the C locale: Western digits, Gregorian, 24 h.
    return moment.toLocalTime().toString(QStringLiteral("yyyy/MM/dd/HH"));
}

}

/*
 * Keeps each application's hidden flag in the settings under the prefix plus its bundle
 * identifier, and draws its icon from the platform's installed-applications list. It also hashes
 * all four identifying fields, so AppInfo values can serve as hash keys.
 */
#include "capture/AppInfo.h"

#include "core/SettingsKey.h"
#include "platform/Platform.h"
#include "core/Settings.h"

#include <QFileInfo>

QString AppInfo::hideFlagKey(const QString& bundleIdentifier)
{
    return QLatin1String(kBlacklistKeyPrefix) + bundleIdentifier;
}

bool AppInfo::isBlacklisted() const
{
    // An application with no stored flag counts as not hidden.
    return Settings::shared().boolValue(hideFlagKey(bundleIdentifier), false);
}

void AppInfo::setBlacklisted(bool hidden) const
{
    Settings::shared().setValue(hideFlagKey(bundleIdentifier), hidden);
}

QPixmap AppInfo::icon(int sizePoints, qreal devicePixelRatio) const
{
    const QIcon workspaceIcon = Platform::shared().installedApplications->iconForPath(filePath);
    const QPixmap representation = workspaceIcon.isNull() ? QPixmap() : workspaceIcon.pixmap(QSize(24, 24), devicePixelRatio);
    // An empty pixmap comes back when there is no icon, the file is gone, or either size is not
    // positive.
    if (representation.isNull() || !QFileInfo::exists(filePath) || sizePoints <= 0 || devicePixelRatio <= 0)
        return QPixmap();
    // For example, 16 points at ratio 2 gives 32 pixels. The 24x24 pixmap is scaled to that, and
    // the set ratio makes it paint at 16 points.
    const int sizePixels = qRound(sizePoints * devicePixelRatio);
    QPixmap drawn = representation.scaled(QSize(sizePixels, sizePixels), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    drawn.setDevicePixelRatio(devicePixelRatio);
    return drawn;
}

size_t qHash(const AppInfo& info, size_t seed)
{
    return qHashMulti(seed, info.displayName, info.appFileName, info.bundleIdentifier, info.filePath);
}

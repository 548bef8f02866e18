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
    return Settings::shared().boolValue(hideFlagKey(bundleIdentifier), false);
}

void AppInfo::setBlacklisted(bool hidden) const
{
    Settings::shared().setValue(hideFlagKey(bundleIdentifier), hidden);
}

QPixmap AppInfo::icon(int sizePoints) const
{
    const QIcon workspaceIcon = Platform::shared().installedApplications->iconForPath(filePath);
    const QPixmap representation = workspaceIcon.isNull() ? QPixmap() : workspaceIcon.pixmap(QSize(24, 24));
    if (representation.isNull() || !QFileInfo::exists(filePath) || sizePoints <= 0)
        return QPixmap();
    return representation.scaled(QSize(sizePoints, sizePoints), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

size_t qHash(const AppInfo& info, size_t seed)
{
    return qHashMulti(seed, info.displayName, info.appFileName, info.bundleIdentifier, info.filePath);
}

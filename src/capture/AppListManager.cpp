#include "capture/AppListManager.h"

#include "capture/DominantColorAnalyzer.h"
#include "core/KRLogger.h"
#include "core/SharedInstance.h"
#include "platform/Platform.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>

namespace {
// The largest image an icon offers, at most the analyser's working size give or take.
QImage imageOf(const QIcon& icon)
{
    QSize best(256, 256);
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty()) {
        best = *std::max_element(sizes.begin(), sizes.end(),
                                 [](const QSize& a, const QSize& b) { return qint64(a.width()) * a.height() < qint64(b.width()) * b.height(); });
    }
    return icon.pixmap(best).toImage();
}
}

bool lessByUnicodeScalars(const QString& a, const QString& b)
{
    // UTF-16 order puts U+E000..U+FFFF after surrogate pairs; scalar order does not.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

AppListManager::AppListManager(Platform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
{
    m_allApps.append(scanInstalledApps());
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AppListManager::forgetLookUps);
    watchApplicationFolders();
}

void AppListManager::watchApplicationFolders()
{
    // A folder made later (the first application installed for this user) is watched from
    // then on; until then the platform names its nearest existing parent.
    const QStringList folders = m_platform.installedApplications->watchedFolders();
    const QStringList watched = m_watcher->directories();
    QStringList added;
    for (const QString& folder : folders) {
        if (!watched.contains(folder))
            added << folder;
    }
    QStringList dropped;
    for (const QString& folder : watched) {
        if (!folders.contains(folder))
            dropped << folder;
    }
    if (!dropped.isEmpty())
        m_watcher->removePaths(dropped);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void AppListManager::forgetLookUps()
{
    // Only what was not found: an application installed meanwhile is found at the next look-up.
    // The icons and colours found stay for the instance's life.
    m_noIcon.clear();
    watchApplicationFolders();
}

AppListManager::AppListManager(QObject* parent)
    : AppListManager(Platform::shared(), parent)
{
}

namespace {
SharedInstance<AppListManager>& sharedInstance()
{
    static SharedInstance<AppListManager> instance([] { return std::make_unique<AppListManager>(); });
    return instance;
}
}

AppListManager& AppListManager::shared()
{
    return sharedInstance().get();
}

void AppListManager::endShared()
{
    sharedInstance().end();
}

QColor AppListManager::fallbackColor()
{
    return QColor::fromRgbF(1.0f, 0.5f, 0.0f);
}

QList<AppInfo> AppListManager::scanInstalledApps()
{
    QList<AppInfo> apps;
    for (const InstalledApplicationEntry& entry : m_platform.installedApplications->scan()) {
        KRLogger::shared().log(QStringLiteral("[AppListManager] Found ") + entry.fileName);
        if (!entry.info)
            continue;
        apps.append(AppInfo{entry.info->displayName, entry.fileName, entry.info->bundleIdentifier,
                            entry.folder + QLatin1Char('/') + entry.fileName});
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const AppInfo& a, const AppInfo& b) { return lessByUnicodeScalars(a.displayName, b.displayName); });
    return apps;
}

std::optional<QIcon> AppListManager::appIcon(const QString& bundleIdentifier)
{
    const auto cached = m_iconCache.constFind(bundleIdentifier);
    if (cached != m_iconCache.constEnd())
        return *cached;
    if (m_noIcon.contains(bundleIdentifier))
        return std::nullopt;
    const std::optional<QString> path = m_platform.installedApplications->pathForIdentifier(bundleIdentifier);
    if (!path || !QFileInfo::exists(*path)) {
        m_noIcon.insert(bundleIdentifier);
        return std::nullopt;
    }
    const QIcon icon = m_platform.installedApplications->iconForPath(*path);
    m_iconCache.insert(bundleIdentifier, icon);
    return icon;
}

QColor AppListManager::appColor(const QString& bundleIdentifier)
{
    const auto cached = m_colorCache.constFind(bundleIdentifier);
    if (cached != m_colorCache.constEnd())
        return *cached;
    QColor color = fallbackColor();
    const std::optional<QIcon> icon = appIcon(bundleIdentifier);
    if (icon && !icon->isNull()) {
        if (const std::optional<DominantColors> colors = DominantColorAnalyzer::analyze(imageOf(*icon)))
            color = colors->primary.value_or(colors->secondary.value_or(colors->detail.value_or(colors->background)));
    }
    m_colorCache.insert(bundleIdentifier, color);
    return color;
}

std::optional<QIcon> iconForFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return Platform::shared().installedApplications->iconForPath(path);
}

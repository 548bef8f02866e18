#pragma once

#include "capture/AppInfo.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>

class QFileSystemWatcher;
struct Platform;

// The installed applications with their icons and icon colours. One shared instance serves the
// timeline; the settings window makes its own. Each instance scans once, when it is made. Its
// icon and colour caches are never cleared. An icon look-up that found nothing is remembered too
// (the timeline asks at every paint, and such a look-up walks every application folder), but
// only until an application folder changes, so an application installed later gets its icon.
// Main thread only.
class AppListManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<AppInfo> allApps READ allApps NOTIFY allAppsChanged)

public:
    explicit AppListManager(Platform& platform, QObject* parent = nullptr);
    // Over the application's platform.
    explicit AppListManager(QObject* parent = nullptr);

    // Created and scanned on first use.
    static AppListManager& shared();
    // For tests: the next shared() makes and scans a new one.
    static void endShared();

    QList<AppInfo> allApps() const { return m_allApps; }

    // None when no installed application has this identifier.
    std::optional<QIcon> appIcon(const QString& bundleIdentifier);
    // The icon's dominant colour; orange when there is no icon or it has no colour.
    QColor appColor(const QString& bundleIdentifier);

    // Sorted by display name in Unicode scalar order, equal names in scan order.
    QList<AppInfo> scanInstalledApps();

    static QColor fallbackColor();

signals:
    void allAppsChanged();

private:
    Platform& m_platform;
    QList<AppInfo> m_allApps;
    void forgetLookUps();
    void watchApplicationFolders();

    QHash<QString, QIcon> m_iconCache;
    QSet<QString> m_noIcon;
    QHash<QString, QColor> m_colorCache;
    QFileSystemWatcher* m_watcher = nullptr;
};

// The desktop's icon for a file; none when nothing exists at the path.
std::optional<QIcon> iconForFile(const QString& path);

// Plain character order by Unicode scalar values (no locale, upper case before lower case).
bool lessByUnicodeScalars(const QString& a, const QString& b);

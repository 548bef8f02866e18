#include "timeline/AppColorSource.h"

#include "capture/AppListManager.h"

AppColorSource installedAppColorSource()
{
    return [](const QString& bundleIdentifier) { return AppListManager::shared().appColor(bundleIdentifier); };
}

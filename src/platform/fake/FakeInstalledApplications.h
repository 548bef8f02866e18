#pragma once

#include "platform/InstalledApplications.h"

#include <QFileInfo>
#include <QHash>

// Installed applications as the test says; paths named here need not exist unless the code
// under test checks for them.
class FakeInstalledApplications final : public InstalledApplications {
public:
    std::vector<InstalledApplicationEntry> scan() override
    {
        ++scans;
        return entries;
    }

    std::optional<QString> pathForIdentifier(const QString& bundleIdentifier) override
    {
        ++pathLookups;
        const auto it = paths.constFind(bundleIdentifier);
        if (it == paths.constEnd())
            return std::nullopt;
        return *it;
    }

    QIcon iconForPath(const QString& path) override
    {
        ++iconLookups;
        return icons.value(path);
    }

    QStringList watchedFolders() override { return folders; }

    std::vector<InstalledApplicationEntry> entries;
    QStringList folders;
    QHash<QString, QString> paths;   // identifier -> path
    QHash<QString, QIcon> icons;     // path -> icon
    int scans = 0;
    int pathLookups = 0;
    int iconLookups = 0;
};

#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct InstalledApplicationInfo {
    QString displayName;
    QString bundleIdentifier;
};

// One directory entry met while scanning the application folders.
struct InstalledApplicationEntry {
    QString folder;
    QString fileName;
    // Set only for an entry that is an installed application that could be read.
    std::optional<InstalledApplicationInfo> info;
};

// The applications installed on the system, their entries' locations and icons. A backend that
// takes icons from the desktop's icon theme sets that theme up by the time it is made, before
// any window draws a symbol: a look-up never changes the theme of the symbols already shown.
class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;

    // Every entry of the application folders, whatever its kind: folders in precedence order,
    // each folder's entries in listing order. Folders that cannot be listed give nothing.
    virtual std::vector<InstalledApplicationEntry> scan() = 0;

    // Where the installed application with this identifier lives, looked up afresh.
    virtual std::optional<QString> pathForIdentifier(const QString& bundleIdentifier) = 0;

    // The icon the desktop shows for a file: an application entry's own icon, else the icon of
    // the file's type. Null when there is none.
    virtual QIcon iconForPath(const QString& path) = 0;

    // The folders whose change may install or remove an application, for those who keep what
    // they looked up. None by default.
    virtual QStringList watchedFolders() { return {}; }
};

#pragma once

#include "platform/InstalledApplications.h"

#include <QStringList>

#include <optional>
#include <vector>

// Installed applications as freedesktop.org desktop entries. The folders are
// $XDG_DATA_HOME/applications, then <dir>/applications for each $XDG_DATA_DIRS entry, in that
// precedence order, with their subfolders. A desktop-entry id (the file's path below the
// folder with each '/' made '-', without ".desktop": kde4/foo.desktop is "kde4-foo") found in
// an earlier folder shadows the same id further down, and a Hidden=true entry removes its id
// altogether, as the desktop-entry standard has it. The identifier of an application is its id.
class XdgInstalledApplications final : public InstalledApplications {
public:
    // One entry met while walking the folders.
    struct ScannedEntry {
        QString folder;
        QString fileName;
        // Set for an application entry that is installed and not shadowed.
        std::optional<InstalledApplicationInfo> info;
        // StartupWMClass of such an entry, empty when unset.
        QString startupWMClass;
    };

    std::vector<InstalledApplicationEntry> scan() override;
    std::optional<QString> pathForIdentifier(const QString& bundleIdentifier) override;
    QIcon iconForPath(const QString& path) override;
    // The application folders and their subfolders, as they are now; for a folder that does not
    // exist, its nearest parent that does.
    QStringList watchedFolders() override;

    // The application folders in precedence order, from the environment at each call.
    static QStringList applicationFolders();
    // The walk behind scan(), with the details the identity resolver also needs.
    static std::vector<ScannedEntry> walk(const QStringList& folders, const QString& locale);
    // An icon named by an Icon= value: an absolute file, else a theme icon name (a stray
    // image extension is ignored), else an image of that name in a pixmaps folder.
    static QIcon iconFromName(const QString& name);

    // Makes the icon theme lookups find the installed themes where the platform names none:
    // the standard icon folders are searched and Adwaita (installed by scripts/setup) is used
    // when no other theme is set. Once per process, before the first symbol is drawn, so
    // every symbol comes from the same theme from the start.
    static void ensureIconTheme();

    static constexpr const char* kDesktopSuffix = ".desktop";
    // Subfolders are followed at most this deep: a link to a folder above would otherwise be
    // followed for ever.
    static constexpr int kMaxSubfolderDepth = 8;
    static constexpr const char* kUnknownAppName = "Unknown App Name";

private:
    static void setUpIconTheme();
};

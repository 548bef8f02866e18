#include "platform/linux/XdgInstalledApplications.h"

#include "platform/linux/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

namespace {
QString idOf(const QString& fileName)
{
    return fileName.left(fileName.size() - qsizetype(qstrlen(XdgInstalledApplications::kDesktopSuffix)));
}

// $XDG_DATA_HOME, then the $XDG_DATA_DIRS entries, read from the environment at each call.
QStringList dataDirs()
{
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The data home comes first, taken as it is set; a relative one is invalid and must be
    // ignored (relative $XDG_DATA_DIRS entries are left out already).
    if (!dirs.isEmpty() && !QDir::isAbsolutePath(dirs.first()))
        dirs.first() = QDir::homePath() + QStringLiteral("/.local/share");
    return dirs;
}

// One directory entry under an application folder.
struct FolderEntry {
    QString folder;
    QString fileName;
    // The desktop-entry id of a desktop file (empty for any other entry): its path below the
    // application folder with each '/' made '-', without ".desktop".
    QString id;
};

bool isDesktopFileName(const QString& name)
{
    return name.endsWith(QLatin1String(XdgInstalledApplications::kDesktopSuffix))
        && name.size() > qsizetype(qstrlen(XdgInstalledApplications::kDesktopSuffix));
}

// The entries of `folder` in listing order, each subfolder's own entries right after it.
void collectEntries(const QString& folder, const QString& idPrefix, int depth, std::vector<FolderEntry>& out)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        const bool isDesktopFile = isDesktopFileName(name) && info.isFile();
        out.push_back({folder, name, isDesktopFile ? idPrefix + idOf(name) : QString()});
        if (info.isDir() && depth < XdgInstalledApplications::kMaxSubfolderDepth)
            collectEntries(path, idPrefix + name + QLatin1Char('-'), depth + 1, out);
    }
}

std::vector<FolderEntry> entriesOf(const QString& applicationFolder)
{
    std::vector<FolderEntry> out;
    collectEntries(applicationFolder, QString(), 0, out);
    return out;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool isApplication(const DesktopEntry& entry)
{
    return entry.string(QStringLiteral("Type")).value_or(QString()).trimmed() == QLatin1String("Application");
}
}

void XdgInstalledApplications::ensureIconTheme()
{
    // Set up once, whichever thread asks first; a second caller waits for it.
    static const bool done = [] {
        setUpIconTheme();
        return true;
    }();
    (void)done;
}

void XdgInstalledApplications::setUpIconTheme()
{
    // Without a desktop environment's platform theme (a bare X session, the offscreen
    // platform) Qt looks for themes nowhere but its resources and names no theme.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList standard{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& dir : dataDirs())
        standard << withoutTrailingSlash(dir) + QStringLiteral("/icons");
    for (const QString& path : standard) {
        if (!paths.contains(path) && QFileInfo(path).isDir())
            paths << path;
    }
    QIcon::setThemeSearchPaths(paths);
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
        for (const QString& path : paths) {
            if (QFileInfo::exists(path + QStringLiteral("/Adwaita/index.theme"))) {
                QIcon::setThemeName(QStringLiteral("Adwaita"));
                break;
            }
        }
    }
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

QStringList XdgInstalledApplications::applicationFolders()
{
    QStringList folders;
    for (const QString& dir : dataDirs()) {
        const QString folder = withoutTrailingSlash(dir) + QStringLiteral("/applications");
        // A folder named twice would list its applications twice.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

std::vector<XdgInstalledApplications::ScannedEntry> XdgInstalledApplications::walk(const QStringList& folders,
                                                                                  const QString& locale)
{
    std::vector<ScannedEntry> out;
    QSet<QString> claimed;
    for (const QString& folder : folders) {
        for (const FolderEntry& found : entriesOf(folder)) {
            ScannedEntry scanned{found.folder, found.fileName, std::nullopt, QString()};
            const QString path = found.folder + QLatin1Char('/') + found.fileName;
            if (!found.id.isEmpty()) {
                const QString& id = found.id;
                const bool shadowed = claimed.contains(id);
                claimed.insert(id);
                if (!shadowed) {
                    const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
                    if (entry && isApplication(*entry) && !entry->boolean(QStringLiteral("Hidden"))) {
                        const QString displayName = entry->localeString(QStringLiteral("Name"), locale)
                                                        .value_or(QString::fromLatin1(kUnknownAppName));
                        scanned.info = InstalledApplicationInfo{displayName, id};
                        scanned.startupWMClass = entry->string(QStringLiteral("StartupWMClass")).value_or(QString()).trimmed();
                    }
                }
            }
            out.push_back(std::move(scanned));
        }
    }
    return out;
}

namespace {
// The file with this desktop-entry id under an application folder, empty when none. Only an
// id with a '-' can name a file in a subfolder.
QString desktopFileOf(const QString& applicationFolder, const QString& id)
{
    if (!id.contains(QLatin1Char('-'))) {
        const QString path = applicationFolder + QLatin1Char('/') + id + QLatin1String(XdgInstalledApplications::kDesktopSuffix);
        return QFileInfo(path).isFile() ? path : QString();
    }
    for (const FolderEntry& entry : entriesOf(applicationFolder)) {
        if (entry.id == id)
            return entry.folder + QLatin1Char('/') + entry.fileName;
    }
    return {};
}
}

std::vector<InstalledApplicationEntry> XdgInstalledApplications::scan()
{
    std::vector<InstalledApplicationEntry> out;
    for (ScannedEntry& entry : walk(applicationFolders(), DesktopEntry::messagesLocale()))
        out.push_back({std::move(entry.folder), std::move(entry.fileName), std::move(entry.info)});
    return out;
}

QStringList XdgInstalledApplications::watchedFolders()
{
    QStringList folders;
    for (const QString& folder : applicationFolders()) {
        if (!QFileInfo(folder).isDir()) {
            // Made later, its parent changes first: the nearest one that exists is watched.
            QDir parent(folder);
            while (!parent.isRoot() && !QFileInfo(parent.path()).isDir())
                parent.setPath(QFileInfo(parent.path()).path());
            if (QFileInfo(parent.path()).isDir() && !folders.contains(parent.path()))
                folders << parent.path();
            continue;
        }
        folders << folder;
        for (const FolderEntry& entry : entriesOf(folder)) {
            const QString path = entry.folder + QLatin1Char('/') + entry.fileName;
            if (entry.id.isEmpty() && QFileInfo(path).isDir())
                folders << path;
        }
    }
    return folders;
}

std::optional<QString> XdgInstalledApplications::pathForIdentifier(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        const QString path = desktopFileOf(folder, bundleIdentifier);
        if (path.isEmpty())
            continue;
        // The first file with this id decides, whatever it says.
        const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
        if (entry && isApplication(*entry) && !entry->boolean(QStringLiteral("Hidden")))
            return path;
        return std::nullopt;
    }
    return std::nullopt;
}

QIcon XdgInstalledApplications::iconFromName(const QString& rawName)
{
    ensureIconTheme();
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name)) {
        if (!QFileInfo(name).isFile())
            return {};
        QIcon icon(name);
        return icon.pixmap(QSize(32, 32)).isNull() ? QIcon() : icon;
    }
    QString themeName = name;
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        if (themeName.endsWith(QLatin1String(extension)))
            themeName.chop(4);
    }
    QIcon icon = QIcon::fromTheme(themeName);
    if (!icon.isNull())
        return icon;
    for (const QString& dir : dataDirs()) {
        for (const char* extension : {".png", ".svg", ".xpm"}) {
            const QString path = withoutTrailingSlash(dir) + QStringLiteral("/pixmaps/") + themeName + QLatin1String(extension);
            if (QFileInfo(path).isFile()) {
                QIcon fallback(path);
                if (!fallback.pixmap(QSize(32, 32)).isNull())
                    return fallback;
            }
        }
    }
    return {};
}

QIcon XdgInstalledApplications::iconForPath(const QString& path)
{
    ensureIconTheme();
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.isFile() && path.endsWith(QLatin1String(kDesktopSuffix))) {
        if (const std::optional<DesktopEntry> entry = DesktopEntry::read(path)) {
            QIcon icon = iconFromName(entry->localeString(QStringLiteral("Icon"), DesktopEntry::messagesLocale()).value_or(QString()));
            if (icon.isNull())
                icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
            return icon;
        }
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

/*
 * Builds the list of installed applications' ids and StartupWMClass values from the desktop
 * entries in the application folders, and keeps one shared copy that is rebuilt only when the
 * folders' stamps change. stampsOf records whether each folder and subfolder exists and when it
 * was modified, down to the walker's depth limit. current compares a fresh set of stamps with the
 * one saved under the mutex. Lookups scan the list in order, so the first matching application
 * wins.
 */
#include "platform/linux/DesktopEntryIndex.h"

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgInstalledApplications.h"

#include <QDir>
#include <QFileInfo>

namespace {
struct FolderStamp {
    QString folder;
    bool exists = false;
    QDateTime modified;
    bool operator==(const FolderStamp&) const = default;
};

// A folder's time changes when an entry is added, removed or renamed in it, not below it, so
// every subfolder the scan follows has its own stamp.
void addStamps(const QString& folder, int depth, std::vector<FolderStamp>& stamps)
{
    const QFileInfo info(folder);
    // A missing folder gets an invalid time, so its later appearance still makes the stamps
    // differ.
    stamps.push_back({folder, info.exists(), info.exists() ? info.lastModified() : QDateTime()});
    if (!info.isDir() || depth >= XdgInstalledApplications::kMaxSubfolderDepth)
        return;
    // Subfolders are sorted by name so that an unchanged tree yields its stamps in the same order
    // and compares equal.
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        addStamps(folder + QLatin1Char('/') + name, depth + 1, stamps);
}

std::vector<FolderStamp> stampsOf(const QStringList& folders)
{
    std::vector<FolderStamp> stamps;
    for (const QString& folder : folders)
        addStamps(folder, 0, stamps);
    return stamps;
}
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<Application> applications)
    : m_applications(std::move(applications))
{
}

DesktopEntryIndex DesktopEntryIndex::fromFolders(const QStringList& folders)
{
    std::vector<Application> applications;
    // Entries without parsed info are dropped, and the walk's order becomes the lookup order.
    for (const auto& entry : XdgInstalledApplications::walk(folders, DesktopEntry::messagesLocale())) {
        if (entry.info)
            applications.push_back({entry.info->bundleIdentifier, entry.startupWMClass});
    }
    return DesktopEntryIndex(std::move(applications));
}

std::shared_ptr<const DesktopEntryIndex> DesktopEntryIndex::current()
{
    static QMutex mutex;
    static std::vector<FolderStamp> stamps;
    static std::shared_ptr<const DesktopEntryIndex> index;
    const QStringList folders = XdgInstalledApplications::applicationFolders();
    // Stamps are taken before locking, so scanning folders does not block other callers; only the
    // comparison and the rebuild are serialised.
    std::vector<FolderStamp> now = stampsOf(folders);
    QMutexLocker lock(&mutex);
    if (!index || now != stamps) {
        // A new object replaces the index, while callers holding the previous shared pointer keep
        // the old one.
        index = std::make_shared<const DesktopEntryIndex>(fromFolders(folders));
        stamps = std::move(now);
    }
    return index;
}

std::optional<QString> DesktopEntryIndex::idForStartupWMClass(const QString& wmClass) const
{
    if (wmClass.isEmpty())
        return std::nullopt;
    for (const Application& app : m_applications) {
        if (app.startupWMClass == wmClass)
            return app.id;
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntryIndex::idNamed(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    for (const Application& app : m_applications) {
        if (app.id == name)
            return app.id;
    }
    // The case-insensitive pass runs only when there is no exact match, so an exact id beats an
    // earlier one that differs only in case.
    for (const Application& app : m_applications) {
        if (app.id.compare(name, Qt::CaseInsensitive) == 0)
            return app.id;
    }
    return std::nullopt;
}

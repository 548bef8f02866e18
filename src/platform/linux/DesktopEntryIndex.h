#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What the installed desktop entries say about naming windows: each application's
// desktop-entry id and its StartupWMClass, in the folders' precedence order.
class DesktopEntryIndex {
public:
    struct Application {
        QString id;
        QString startupWMClass;   // empty when unset
    };

    DesktopEntryIndex() = default;
    explicit DesktopEntryIndex(std::vector<Application> applications);
    static DesktopEntryIndex fromFolders(const QStringList& folders);

    // The index of the installed applications, rebuilt when an application folder changed
    // (appeared, vanished, had an entry added, removed or replaced). Thread-safe.
    static std::shared_ptr<const DesktopEntryIndex> current();

    // The id of the first application whose StartupWMClass is exactly `wmClass`.
    std::optional<QString> idForStartupWMClass(const QString& wmClass) const;
    // The id equal to `name`: exactly first, else ignoring case.
    std::optional<QString> idNamed(const QString& name) const;

    const std::vector<Application>& applications() const { return m_applications; }

private:
    std::vector<Application> m_applications;
};

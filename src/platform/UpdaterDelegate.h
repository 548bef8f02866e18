#pragma once

#include <QSet>
#include <QString>

// What the software-update framework asks of the application and tells it. The framework
// calls these on a thread of its choosing; implementations hand results to the main thread
// through their own change announcements.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // Update channels the updater may offer besides the default one; asked at every check.
    virtual QSet<QString> allowedChannels() = 0;
    // A check found a valid update; `versionText` is the found item's version.
    virtual void didFindValidUpdate(const QString& versionText) = 0;
    // A check ended without a valid update; `errorDescription` is the error's localised text.
    virtual void didNotFindUpdate(const QString& errorDescription) = 0;
};

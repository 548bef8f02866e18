#pragma once

#include <QObject>

// The software updater: checks the update feed and tells its delegate what it found.
// Installing is always left to the user: an update is announced with its release page,
// and nothing downloaded is ever run.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Updater() override = default;

    // Whether a check may start now (false while one runs and before the updater started).
    virtual bool canCheckForUpdates() const = 0;
    virtual void startUpdater() = 0;
    // A check the user asked for, with dialogs of its own for its progress and result.
    virtual void checkForUpdates() = 0;
    // A check without any user interface; only the delegate hears of its result.
    virtual void checkForUpdateInformation() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>

class Updater;

// Mirrors the updater's "a check is possible now" flag: the current value at once, then
// every change, for as long as the model lives.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit CheckForUpdatesViewModel(Updater& updater, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void assign(bool canCheck);

    bool m_canCheckForUpdates = false;
};

// The application menu's "button.check.for.updates" item: enabled only while the updater
// can check; choosing it starts the user's check with the updater's own dialogs.
class CheckForUpdatesView : public QAction {
    Q_OBJECT
public:
    CheckForUpdatesView(CheckForUpdatesViewModel* model, Updater& updater, QObject* parent = nullptr);

    CheckForUpdatesViewModel* checkForUpdatesViewModel() const { return m_model; }

private:
    CheckForUpdatesViewModel* m_model;
    QPointer<Updater> m_updater;
};

CheckForUpdatesView* makeCheckForUpdatesView(Updater& updater, QObject* parent);

#pragma once

#include <QObject>

struct Platform;

// Tells the views whether this process may look at other applications' windows, which leaving
// hidden applications out of captures needs. Main thread only.
class AccessibilityManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPermissions READ hasPermissions NOTIFY hasPermissionsChanged)

public:
    explicit AccessibilityManager(Platform& platform, QObject* parent = nullptr);

    bool hasPermissions() const { return m_hasPermissions; }

    // Asks without prompting and stores the answer; observers are told every time.
    void checkPermissions();
    // Asks with a prompt where the system has one; the flag waits for the next check.
    void requestPermissions();

signals:
    void hasPermissionsChanged(bool hasPermissions);

private:
    void logAnswer(bool trusted);

    Platform& m_platform;
    bool m_hasPermissions = false;
};

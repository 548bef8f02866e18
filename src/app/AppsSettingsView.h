#pragma once

#include "capture/AppInfo.h"

#include <QWidget>

struct Platform;
class QLabel;
class QListWidget;
class SwitchToggle;

// One installed application: icon, name, identifier and the switch that hides it from history.
class AppRow : public QWidget {
    Q_OBJECT
public:
    explicit AppRow(AppInfo app, QWidget* parent = nullptr);
    const AppInfo& app() const { return m_app; }
    SwitchToggle* toggle() const { return m_toggle; }
    QLabel* hiddenLabel() const { return m_hiddenLabel; }
    QLabel* iconLabel() const { return m_icon; }

private:
    void onHiddenToggleChanged(bool hidden);

    AppInfo m_app;
    SwitchToggle* m_toggle;
    QLabel* m_hiddenLabel;
    QLabel* m_icon;
};

// The installed applications, each hideable from the history. The list is scanned anew off
// the UI thread every time `rescan` runs (each opening of the settings window).
class AppsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AppsSettingsView(Platform& platform, QWidget* parent = nullptr);
    void rescan();
    QList<AppRow*> rows() const;

signals:
    void listShown();

private:
    void showApps(const QList<AppInfo>& apps);

    Platform& m_platform;
    QListWidget* m_list;
    int m_scan = 0;
};

#pragma once

#include "platform/Cancellable.h"

#include <QWidget>

#include <array>
#include <memory>

class AccessibilityManager;
class QLabel;
class QPushButton;
class QStackedWidget;
class Spinner;
struct Platform;

// The first-run screen, shown until both permissions are granted: rows to open the application
// at login and to grant screen capture and window access, each with an "Allow" button. After
// "Allow" on a permission row the screen looks again every 4 s until it sees the grant; the
// main view decides when the screen gives way.
class NewOnboardingView : public QWidget {
    Q_OBJECT
public:
    enum class Row { launchAtLogin, screenRecording, accessibility };
    enum class Status { allow, checking, granted };

    static constexpr double kPollSeconds = 4.0;

    NewOnboardingView(AccessibilityManager& am, Platform& platform, QWidget* parent = nullptr);
    ~NewOnboardingView() override;

    Status status(Row row) const;
    bool accessibilityPermission() const { return m_accessibilityPermission; }
    bool screenRecordingPermission() const { return m_screenRecordingPermission; }
    bool isPolling(Row row) const;
    QPushButton* allowButton(Row row) const;
    QString title(Row row) const;
    QString subtitle(Row row) const;
    // The line under the accessibility row that says why its poll does not end, shown while
    // the poll runs without seeing the grant.
    QLabel* accessibilityHint() const { return m_accessibilityHint; }

    // What the rows' "Allow" buttons do.
    void allowLaunchAtLogin();
    void allowScreenRecording();
    void allowAccessibility();

    // The checks made each time the screen appears.
    void onAppear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct RowWidgets {
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        QStackedWidget* status = nullptr;
        QPushButton* allow = nullptr;
        Spinner* spinner = nullptr;
        QLabel* tick = nullptr;
    };

    QWidget* makeRow(Row row, const QString& titleKey, const QString& subtitleKey);
    void refresh();
    void screenRecordingTick();
    void accessibilityTick();

    AccessibilityManager& m_am;
    Platform& m_platform;
    bool m_accessibilityPermission = false;
    std::unique_ptr<Cancellable> m_accessibilityTimer;
    bool m_screenRecordingPermission = false;
    std::unique_ptr<Cancellable> m_screenRecordingTimer;
    std::array<RowWidgets, 3> m_rows;
    QLabel* m_accessibilityHint = nullptr;
};

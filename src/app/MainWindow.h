#pragma once

#include "timeline/MainAppView.h"

#include <QPointer>
#include <QWidget>

class VisualEffect;

// The main window. Its content, a fresh MainAppView, is built at every opening and dropped when
// the window closes; the services it shows live on with the application.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kIdentifier = QStringLiteral("ZVMainWindow");
    // In points; on a screen with less room the window and its minimum take what there is.
    static constexpr int kMinimumWidth = 1200;
    static constexpr int kMinimumHeight = 700;

    explicit MainWindow(MainAppView::Services services, QWidget* parent = nullptr);

    MainAppView* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Caps the window and its minimum to the room its screen leaves, frame included.
    void fitToScreen();

    MainAppView::Services m_services;
    VisualEffect* m_background;
    QPointer<MainAppView> m_content;
};

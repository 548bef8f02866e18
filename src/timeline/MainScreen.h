#pragma once

#include <QWidget>

class CleanupHelper;
class FileManager;
class QLabel;
class QVBoxLayout;
class ScreenshotArea;
class TimelineView2;
class ViewModel;

// The main screen, in layers from back to front: the screenshot area filling it, the bottom
// panel along its lower edge, the top toolbar in its upper-right corner, the version text and,
// while a clean-up runs, the cleaning status in the upper-left corner.
//
// The bottom panel (timeline strip and its toolbar; padded 20 px) and the top toolbar (20 px from
// the top and right edges) are slots: widgets added to their layouts are placed and sized by
// this screen.
class MainScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelPadding = 20;
    static constexpr int kCleaningStatusWidth = 140;
    static constexpr int kStripHeight = 120;
    static constexpr int kStripDebugHeight = 300;

    MainScreen(ViewModel& model, FileManager& fileManager, CleanupHelper& cleanup, QWidget* parent = nullptr);

    ScreenshotArea* screenshotArea() const { return m_area; }
    TimelineView2* timelineStrip() const { return m_strip; }
    // Holds the bottom panel's rows, top to bottom, above the lower edge.
    QWidget* bottomPanel() const { return m_bottomPanel; }
    QVBoxLayout* bottomPanelLayout() const;
    // Holds the top toolbar; hidden while the search panel is open.
    QWidget* topToolbar() const { return m_topToolbar; }
    QLabel* versionText() const { return m_version; }
    QWidget* cleaningStatus() const { return m_cleaningStatus; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLayers();

    ScreenshotArea* m_area;
    QWidget* m_bottomPanel;
    QWidget* m_topToolbar;
    QLabel* m_version;
    QWidget* m_cleaningStatus;
    TimelineView2* m_strip;
};

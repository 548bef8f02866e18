#pragma once

#include "capture/OverlayRect.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class FileManager;
class QLabel;
class QMenu;
class ScreenshotDebugPanel;
class ScreenshotDecoder;
class ScreenshotViewer;
class ViewModel;

// The back layer of the main screen: the selected screenshot of the shown day fitted to the
// area with its highlight boxes, a context menu to show the file in the file manager or delete
// it, a text when there is nothing to show, and the debug panel while "showDebugInfo" is on.
//
// The picture is decoded off the UI thread at the shown size (with its neighbours), so
// stepping through a day never blocks the window. A double click is left to the viewer;
// revealing the file is a context-menu entry only.
class ScreenshotArea : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmptyDayText = QStringLiteral("Nothing recorded on this date\n\n\n\n\n");
    static constexpr int kViewerPadding = 20;

    ScreenshotArea(ViewModel& model, FileManager& fileManager, QWidget* parent = nullptr);
    ~ScreenshotArea() override;

    // The main view's own date, shown by the debug panel.
    void setShownDate(const QDateTime& date);

    QList<OverlayRect> imageOverlays() const { return m_overlays; }
    void setImageOverlays(const QList<OverlayRect>& overlays);

    // Whether the empty-day text is shown in place of a screenshot.
    bool showsEmptyText() const;
    ScreenshotViewer* viewer() const { return m_viewer; }
    ScreenshotDebugPanel* debugPanel() const { return m_debugPanel; }
    ScreenshotDecoder* decoder() const { return m_decoder; }
    // The context menu for the selection (none while no screenshot is shown).
    QMenu* makeContextMenu(QWidget* parent);

    void showInFinder();
    // Delete the selected screenshot's file and reload the day in the background; the
    // selection stays at its place (the next screenshot moves in) or, after the last one,
    // moves to the new last, at once.
    void deleteSelectedScreenshot();
    void deleteScreenshotAtSelection();

signals:
    void imageOverlaysChanged(const QList<OverlayRect>& overlays);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onSelectionChanged();
    void onPathsChanged();
    void requestSelected();
    void showImage(const QString& path, const QImage& image);
    void showEmpty();
    void updateDebugPanel();
    void afterDelete();
    void keepSelectionOnTheDay();

    ViewModel& m_model;
    FileManager& m_fileManager;
    ScreenshotDecoder* m_decoder;
    ScreenshotViewer* m_viewer;
    QWidget* m_viewerFrame;
    QLabel* m_emptyText;
    ScreenshotDebugPanel* m_debugPanel;
    QList<OverlayRect> m_overlays;
    QDateTime m_shownDate;
    QString m_shownPath;
    bool m_showDebugInfo = false;
    bool m_imageVisible = false;
};

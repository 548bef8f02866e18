#pragma once

#include "timeline/HoverPreview.h"
#include "timeline/HoverState.h"
#include "timeline/TimelineGeometry.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class CompatiblePopover;
class QLineEdit;
class QMenu;
class QThreadPool;
class ViewModel;

// The timeline strip: the shown day's time axis with its ticks, the coloured application runs
// with their icons, the notes, and markers at the selected screenshot and at the one under the
// pointer. A click or drag selects the nearest screenshot, the wheel steps through the day,
// resting the pointer shows a thumbnail above the strip, and, while notes are on, a right
// press followed by the menu's item pins a note to the moment under the pointer.
//
// Everything is painted anew from the day model at each paint. Thumbnails are decoded off the
// UI thread; a thumbnail that arrives for a screenshot no longer under the pointer is dropped.
class TimelineView2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbnailPixels = 400;
    static constexpr double kIconSize = 14;
    static constexpr double kHoverReachPoints = 10;
    static constexpr double kHoverAnchorInset = 160;
    static constexpr int kWheelStep = 1;
    static constexpr int kWheelStepWithControl = 15;
    // The widest a note's label is drawn (its mark and text); the whole text shows on hover.
    static constexpr double kMaxNoteLabelWidth = 160;
    static inline const QString kScreenSaverIdentifier = QStringLiteral("com.apple.ScreenSaver.Engine");
    // Tick labels and the axis line.
    static QColor timeLineLineAndTextColor();

    explicit TimelineView2(ViewModel& vm, QWidget* parent = nullptr);
    ~TimelineView2() override;

    TimelineGeometry geometryNow() const;

    // A note's label as drawn: its box (empty when not even the note's mark fits), the text
    // shown (the note's own, or its start and an ellipsis) and the whole text for the tooltip.
    struct NoteLabel {
        double x = 0;
        QRectF box;
        QString shownText;
        QString fullText;
    };
    // The labels of the shown notes, left to right. A label that would reach into the one on
    // its left is shortened; an hour label under any of them is left out.
    QList<NoteLabel> noteLabels() const;
    // The hour labels drawn, in axis order.
    QList<QRectF> tickLabelRects() const;
    // The whole text of the note whose label or bar lies under `point`; empty when none.
    QString noteToolTip(const QPointF& point) const;

    // The shot nearest to the time under strip x; -1 when there is no axis or no shot.
    int imageIndex(double x) const;

    // Input steps, also driven by the tests.
    void onDragChanged(const QPointF& location);
    void onDragEnded();
    void updateHover(double stripX);
    void setMouseOnTop(bool inside);
    // One wheel event: `deltaY` as the wheel reports it (positive: away from the user).
    void scrollTimeline(int deltaY, bool withControl, bool isMomentum);
    void handleRightPress(const QPointF& stripLocation);
    void addNoteAtTimelineLocation(double x, double y);
    void beginAddNote();
    void saveNote();

    // The context menu as it opens now (empty while notes are off).
    QMenu* makeContextMenu(QWidget* parent);

    const HoverState& hoverState() const { return m_hoverState; }
    QPointF hoverLocation() const { return m_hoverLocation; }
    HoverPreview* hoverPreview() const { return m_preview; }
    std::optional<double> noteToAddLocationTssss() const { return m_noteToAddLocationTssss; }
    bool noteToAddLocationBoool() const { return m_noteToAddLocationBoool; }
    QString profileText() const { return m_profileText; }
    void setProfileText(const QString& text);
    QPointF rightMouseDownLocation() const { return m_rightMouseDownLocation; }
    bool isDragging() const { return m_isDragging; }
    CompatiblePopover* addNotePopover() const { return m_popover; }
    // Lets a thumbnail decode finish and be delivered (tests and the benchmark).
    void waitForThumbnail();

signals:
    // A thumbnail was shown or the preview went away.
    void hoverChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void noteSaved();
    void drawTimeline(QPainter& painter, const TimelineGeometry& g) const;
    void drawMarker(QPainter& painter, const TimelineGeometry& g, qint64 t, const QColor& colour, double barTopInset) const;
    void drawNote(QPainter& painter, const TimelineGeometry& g, const NoteLabel& label) const;
    QList<NoteLabel> noteLabels(const TimelineGeometry& g) const;
    QList<QRectF> tickLabelRects(const TimelineGeometry& g, const QList<NoteLabel>& notes) const;
    QFont tickFont() const;
    static bool coversAny(const QList<NoteLabel>& notes, const QRectF& box);
    void clearHover();
    void setHover(const HoverState& state);
    void requestThumbnail(int index, const QString& path);
    void placePreview();
    void ensurePopover();
    bool timestampsAscending() const;

    ViewModel& m_vm;
    bool m_showDebugInfoTimeline = false;
    bool m_notesOnTimelineEnabled = false;
    std::optional<double> m_noteToAddLocationTssss;
    bool m_noteToAddLocationBoool = false;
    QString m_profileText;
    bool m_isMouseOnTop = false;
    QPointF m_rightMouseDownLocation;
    HoverState m_hoverState;
    QPointF m_hoverLocation;
    bool m_isDragging = false;
    QPointF m_lastDraggedPoint;

    // The thumbnail being decoded; a result for anything else is dropped.
    int m_pendingIndex = -1;
    QString m_pendingPath;
    QThreadPool* m_decodePool;
    QPointer<HoverPreview> m_preview;
    CompatiblePopover* m_popover = nullptr;
    QLineEdit* m_noteField = nullptr;
    bool m_isSavingNote = false;
    mutable std::optional<bool> m_ascending;   // of the current timestamps
};

#pragma once

#include "ui/ActionButton.h"
#include "ui/CompatiblePopover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CalendarView2;
class QHBoxLayout;
class ScreenshotManager;

// The toolbar row of the bottom panel, leading to trailing: previous day, the date pill, next
// day, Today; then pause or resume (whichever the capture engine's state calls for), take now,
// notes (while "notesOnTimelineEnabled" is on) and settings. Each button runs its action and
// sends its own event once.
class BottomToolbar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> previousDay;
        std::function<void()> nextDay;
        std::function<void()> goToToday;
        std::function<void()> pauseRecording;
        std::function<void()> resumeRecording;
        std::function<void()> takeScreenshot;
        std::function<void()> openSettings;
        // The notes popover's content, built at each opening.
        std::function<QWidget*()> notesPopoverContent;
    };

    // The pill is made by the owner, which binds it to its selected date.
    BottomToolbar(ScreenshotManager& engine, CalendarView2* datePill, Actions actions, QWidget* parent = nullptr);

    ActionButton* recordingButton() const { return m_recording; }
    ActionButton* notesButton() const { return m_notes; }
    // The buttons in row order, the pill left out.
    QList<ActionButton*> buttons() const;

    bool showNotesAlert() const { return m_notesPopover != nullptr; }
    void showNotesPopover();
    CompatiblePopover* notesPopover() const { return m_notesPopover; }

private:
    void placeRecordingButton(bool isRunning);
    void placeNotesButton(bool notesOn);
    void closeNotesPopover();

    Actions m_actions;
    QHBoxLayout* m_row;
    ActionButton* m_takeNow;
    ActionButton* m_settings;
    QPointer<ActionButton> m_recording;
    QPointer<ActionButton> m_notes;
    QPointer<CompatiblePopover> m_notesPopover;
};

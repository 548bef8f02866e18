/*
 * Builds the bottom panel's button row and keeps its two changing buttons in place: the
 * pause-or-resume button follows the capture engine's running state, and the notes button follows
 * a settings flag. Each swap removes the old widget and inserts a new one directly before a fixed
 * neighbour (take now or settings), so the row order holds in whatever order the changes arrive.
 * The notes button opens a popover, and the popover's close callback clears the toolbar's pointer
 * to it, which is how showNotesAlert knows one is open.
 */
#include "timeline/BottomToolbar.h"

#include "capture/ScreenshotManager.h"
#include "timeline/CalendarView2.h"
#include "timeline/PopoverNotesView.h"
#include "ui/ActionButton.h"
#include "ui/CompatiblePopover.h"
#include "ui/SettingsBinding.h"

#include <QHBoxLayout>

namespace {
// Wraps the ActionButton constructor for the C-string literals used below; a null text gives a
// symbol-only button, as for the two day arrows.
ActionButton* button(const char* text, const char* symbol, const char* event, std::function<void()> action,
                     const char* tooltip, QWidget* parent)
{
    return new ActionButton(text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt,
                            QString::fromLatin1(symbol), QString::fromLatin1(event), std::move(action),
                            QString::fromLatin1(tooltip), parent);
}
}

BottomToolbar::BottomToolbar(ScreenshotManager& engine, CalendarView2* datePill, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 10, 0, 10);
    m_row->addWidget(button(nullptr, "chevron.compact.backward", "button_prev_day", m_actions.previousDay,
                            "tooltip.prevday", this));
    datePill->setParent(this);
    m_row->addWidget(datePill);
    m_row->addWidget(button(nullptr, "chevron.compact.forward", "button_next_day", m_actions.nextDay,
                            "tooltip.nextday", this));
    m_row->addWidget(button("button.today", "calendar", "button_today", m_actions.goToToday, "tooltip.today", this));
    m_row->addStretch(1);
    m_takeNow = button("button.takenow", "camera.fill", "button_takenow", m_actions.takeScreenshot, "tooltip.takenow", this);
    m_row->addWidget(m_takeNow);
    // The settings button has no tooltip of its own and shows the notes button's.
    m_settings = button("button.settings", "gearshape.fill", "button_settings", m_actions.openSettings, "tooltip.notes", this);
    m_row->addWidget(m_settings);

    // Placed once before connecting, so the row starts with the right recording button without
    // waiting for a change signal.
    placeRecordingButton(engine.isRunning());
    // Queued: the pause and resume buttons flip the state from inside their own click.
    connect(
        &engine, &ScreenshotManager::isRunningChanged, this,
        [this, &engine] { placeRecordingButton(engine.isRunning()); }, Qt::QueuedConnection);
    // placeNotesButton ignores a value that matches the current state, so repeated calls with the
    // same flag change nothing.
    SettingsBinding::followFlag(this, SettingsKey::notesOnTimelineEnabled, [this](bool on) { placeNotesButton(on); });
}

QList<ActionButton*> BottomToolbar::buttons() const
{
    QList<ActionButton*> out;
    // Walks the layout items in order; the stretch and the date pill are not ActionButtons, so
    // qobject_cast drops them, and a button already removed from the layout is not listed even
    // before its deletion.
    for (int i = 0; i < m_row->count(); ++i) {
        if (auto* b = qobject_cast<ActionButton*>(m_row->itemAt(i)->widget()))
            out << b;
    }
    return out;
}

void BottomToolbar::placeRecordingButton(bool isRunning)
{
    // The present button is a pause button exactly when its event is button_pause; if that already
    // matches the state, nothing is rebuilt, so running true with a pause button shown returns
    // here.
    if (m_recording && (m_recording->clickedEvent() == QLatin1String("button_pause")) == isRunning)
        return;
    if (m_recording) {
        m_row->removeWidget(m_recording);
        m_recording->hide();
        // Hidden now but deleted later, since this can run while the old button is still handling
        // its own click.
        m_recording->deleteLater();
    }
    m_recording = isRunning
        ? button("button.pause", "pause.fill", "button_pause", m_actions.pauseRecording, "tooltip.pause", this)
        : button("button.resume", "play.fill", "button_play", m_actions.resumeRecording, "tooltip.play", this);
    // Inserting at take now's index puts the new button directly before it.
    m_row->insertWidget(m_row->indexOf(m_takeNow), m_recording);
}

void BottomToolbar::placeNotesButton(bool notesOn)
{
    // bool(m_notes) is true while the button exists, so a repeat of the current flag does nothing.
    if (notesOn == bool(m_notes))
        return;
    if (!notesOn) {
        // The popover leaves with its button.
        closeNotesPopover();
        m_row->removeWidget(m_notes);
        m_notes->hide();
        m_notes->deleteLater();
        // Cleared by hand because the QPointer reads null only once deleteLater has run; until
        // then bool(m_notes) and showNotesPopover would still see the old button.
        m_notes = nullptr;
        return;
    }
    m_notes = button("button.notes", "doc.text.fill", "button_notes", [this] { showNotesPopover(); }, "tooltip.notes", this);
    // Directly before settings, so after take now.
    m_row->insertWidget(m_row->indexOf(m_settings), m_notes);
}

void BottomToolbar::showNotesPopover()
{
    // Only one popover at a time, and none without its anchor button.
    if (m_notesPopover || !m_notes)
        return;
    // With no builder given, the content is null and is still passed on to openFor.
    QWidget* content = m_actions.notesPopoverContent ? m_actions.notesPopoverContent() : nullptr;
    // The close callback clears the pointer, which is what showNotesAlert and the guard above
    // read.
    m_notesPopover = CompatiblePopover::openFor(m_notes, content, Qt::BottomEdge, [this] { m_notesPopover = nullptr; });
    // Only notes content makes the popover follow its size when the notes reload.
    if (auto* notes = qobject_cast<PopoverNotesView*>(content))
        connect(notes, &PopoverNotesView::notesReloaded, m_notesPopover, &CompatiblePopover::followContentSize);
}

void BottomToolbar::closeNotesPopover()
{
    // Only asks the popover to dismiss itself; the pointer is left for the close callback to
    // clear.
    if (m_notesPopover)
        m_notesPopover->setPresented(false);
}

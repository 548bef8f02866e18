#pragma once

#include "timeline/Note.h"

#include <QList>
#include <QWidget>

#include <functional>

class ViewModel;

// The notes popover's content: the shown day's notes, earliest first, each with its time and
// a delete button, under a header naming the day; a text of its own when there are none. The
// list is the one given at creation and changes only through its own deletes, each of which
// reloads the day and takes the day model's notes as they then are.
class PopoverNotesView : public QWidget {
    Q_OBJECT
public:
    // Removes one stored note without keeping the UI thread waiting; called on the UI thread,
    // it calls `removed` (on any thread) once the removal has ended.
    using NoteRemover = std::function<void(qint64 noteId, std::function<void()> removed)>;

    // Without a remover the note is removed through the day model (ViewModel::deleteNote).
    PopoverNotesView(QList<Note> notes, ViewModel& vm, NoteRemover remover = {}, QWidget* parent = nullptr);

    QList<Note> notes() const { return m_notes; }
    // Earliest first; notes at the same moment keep the given order.
    static QList<Note> timeOrdered(QList<Note> notes);

    QString headerText() const;
    bool isEmptyTextShown() const;
    // The shown rows' texts, top to bottom.
    QStringList rowTexts() const;
    // What the row's trash button does: the row goes at once, the list follows the day
    // model once the store has removed the note and the day has been read again.
    void deleteNote(const Note& note);
    // Until the day has been read again after each delete.
    bool isDeleting() const { return m_pendingDeletes > 0; }

signals:
    void notesReloaded();

private:
    void rebuild();
    void reloadDay();

    QList<Note> m_notes;
    ViewModel& m_vm;
    NoteRemover m_remover;
    QWidget* m_body = nullptr;
    int m_pendingDeletes = 0;
};

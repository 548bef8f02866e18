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
    // Removes one stored note; runs on a worker thread.
    using NoteRemover = std::function<void(qint64 noteId)>;

    // Without a remover the note is removed from the data folder's notes file.
    PopoverNotesView(QList<Note> notes, ViewModel& vm, NoteRemover remover = {}, QWidget* parent = nullptr);

    QList<Note> notes() const { return m_notes; }
    // Earliest first; notes at the same moment keep the given order.
    static QList<Note> timeOrdered(QList<Note> notes);

    QString headerText() const;
    bool isEmptyTextShown() const;
    // The shown rows' texts, top to bottom.
    QStringList rowTexts() const;
    // What the row's trash button does.
    void deleteNote(const Note& note);
    // Until the day has been read again after each delete.
    bool isDeleting() const { return m_pendingDeletes > 0; }

    // The default remover: one short connection of its own, so the worker never shares the
    // notes store's main-thread connection.
    static void removeFromNotesFile(qint64 noteId);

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

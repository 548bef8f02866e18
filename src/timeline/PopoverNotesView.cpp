#include "timeline/PopoverNotesView.h"

#include "capture/DateHelpers.h"
#include "timeline/ViewModel.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
}

PopoverNotesView::PopoverNotesView(QList<Note> notes, ViewModel& vm, NoteRemover remover, QWidget* parent)
    : QWidget(parent)
    , m_notes(std::move(notes))
    , m_vm(vm)
    , m_remover(remover ? std::move(remover) : NoteRemover([&vm](qint64 noteId, std::function<void()> removed) {
        // The strip loses the note at once too. A removal during a data-folder move waits for
        // its end and is then done in the folder in use, never in the file being copied, where
        // the copy would keep the note.
        vm.deleteNote(noteId, std::move(removed));
    }))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QList<Note> PopoverNotesView::timeOrdered(QList<Note> notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.ts < b.ts; });
    return notes;
}

QString PopoverNotesView::headerText() const
{
    const QString day = formatEpochDate(QString::number(m_vm.selectedDate().toSecsSinceEpoch()));
    return Strings::format(QStringLiteral("label.notes.on"), {day});
}

void PopoverNotesView::rebuild()
{
    delete m_body;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto* stack = new QVBoxLayout(m_body);
    stack->setAlignment(Qt::AlignHCenter);
    if (m_notes.isEmpty()) {
        auto* empty = plainLabel(Strings::text(QStringLiteral("label.notes.empty")), m_body);
        empty->setObjectName(QStringLiteral("emptyText"));
        stack->addWidget(empty, 0, Qt::AlignHCenter);
    } else {
        stack->addWidget(plainLabel(headerText(), m_body), 0, Qt::AlignHCenter);
        auto* line = new QFrame(m_body);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        stack->addWidget(line);
        for (const Note& note : timeOrdered(m_notes)) {
            auto* row = new QWidget(m_body);
            row->setObjectName(QStringLiteral("noteRow"));
            auto* items = new QHBoxLayout(row);
            items->setContentsMargins(4, 4, 4, 4);
            QLabel* text = plainLabel(note.note, row);
            text->setObjectName(QStringLiteral("noteText"));
            items->addWidget(text);
            items->addSpacing(100);
            items->addStretch(1);
            QLabel* time = plainLabel(formatHHmm(note.ts), row);
            QFont small = time->font();
            small.setPixelSize(12);
            time->setFont(small);
            QPalette grey = time->palette();
            grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
            time->setPalette(grey);
            items->addWidget(time);
            auto* trash = new QToolButton(row);
            trash->setAutoRaise(true);
            trash->setFocusPolicy(Qt::NoFocus);
            trash->setIcon(SymbolIcon::icon(QStringLiteral("trash.fill"), palette().color(QPalette::WindowText)));
            connect(trash, &QToolButton::clicked, this, [this, note] { deleteNote(note); });
            items->addWidget(trash);
            stack->addWidget(row);
        }
    }
    m_body->show();
    adjustSize();
    if (window() != this)
        window()->adjustSize();
}

bool PopoverNotesView::isEmptyTextShown() const
{
    return m_body && m_body->findChild<QLabel*>(QStringLiteral("emptyText")) != nullptr;
}

QStringList PopoverNotesView::rowTexts() const
{
    QStringList out;
    if (!m_body)
        return out;
    for (const QWidget* row : m_body->findChildren<QWidget*>(QStringLiteral("noteRow"), Qt::FindDirectChildrenOnly))
        out << row->findChild<QLabel*>(QStringLiteral("noteText"))->text();
    return out;
}

void PopoverNotesView::deleteNote(const Note& note)
{
    ++m_pendingDeletes;
    // The removal can wait long (a data-folder move, another program's lock): the person sees
    // the note gone meanwhile. Rebuilt on the next turn, as the row's button is still at work.
    if (m_notes.removeOne(note))
        QMetaObject::invokeMethod(this, &PopoverNotesView::rebuild, Qt::QueuedConnection);
    // A note that was never stored has nothing to remove; the reload still brings the list in
    // step with the day model.
    if (!note.noteID) {
        reloadDay();
        return;
    }
    QPointer<PopoverNotesView> self(this);
    QPointer<ViewModel> vm(&m_vm);
    m_remover(*note.noteID, [self, vm] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, vm] {
                if (self) {
                    self->reloadDay();
                } else if (vm) {
                    // The popover closed first: the day still reloads, or the strip would keep
                    // the note's marker.
                    vm->loadAndSortImagesInBackground(false);
                }
            },
            Qt::QueuedConnection);
    });
}

void PopoverNotesView::reloadDay()
{
    // The day is read off the UI thread. The next day to land has been read after the removal
    // (an earlier read under way is dropped), whether it is this load or a later one that took
    // its place, so that one's notes are taken.
    connect(
        &m_vm, &ViewModel::dayLoaded, this,
        [this] {
            --m_pendingDeletes;
            m_notes = m_vm.notes();
            rebuild();
            emit notesReloaded();
        },
        Qt::SingleShotConnection);
    m_vm.loadAndSortImagesInBackground(false);
}

/*
 * Holds the fixed table of arrow-key bindings and turns each entry into a QAction on the host
 * widget; triggering the action calls TimelineNavigator::perform with the entry's command.
 */
#include "timeline/NavigationShortcuts.h"

#include "ui/SymbolIcon.h"

#include <QAction>
#include <QWidget>

namespace NavigationShortcuts {

const QList<Binding>& bindings()
{
    using C = TimelineNavigator::Command;
    // The table is built on the first call and returned by reference, so every caller sees the
    // same order.
    static const QList<Binding> table = {
        {C::moveBackwardEnd, QKeySequence(Qt::CTRL | Qt::Key_Left), "backward.end.fill"},
        {C::moveBackwardSome, QKeySequence(Qt::ALT | Qt::Key_Left), "backward.fill"},
        {C::moveBackwardFrame, QKeySequence(Qt::Key_Left), "backward.frame.fill"},
        {C::moveForwardFrame, QKeySequence(Qt::Key_Right), "chevron.compact.forward"},
        {C::moveForwardSome, QKeySequence(Qt::ALT | Qt::Key_Right), "chevron.forward"},
        {C::moveForwardEnd, QKeySequence(Qt::CTRL | Qt::Key_Right), "chevron.forward.2"},
    };
    return table;
}

QList<QAction*> install(QWidget* host, TimelineNavigator& navigator)
{
    QList<QAction*> actions;
    for (const Binding& binding : bindings()) {
        // Each action is parented to host and is deleted along with it.
        auto* action = new QAction(SymbolIcon::icon(QString::fromLatin1(binding.symbol), Qt::black),
                                   TimelineNavigator::eventName(binding.command), host);
        action->setShortcut(binding.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Holding a key down repeats the step.
        action->setAutoRepeat(true);
        // The desktop's own key names ("Ctrl+Left"), wherever the action is listed.
        action->setToolTip(binding.keys.toString(QKeySequence::NativeText));
        const TimelineNavigator::Command command = binding.command;
        // The navigator is captured by reference, so it must outlive host's actions; the command
        // is copied into the lambda.
        QObject::connect(action, &QAction::triggered, host, [&navigator, command] { navigator.perform(command); });
        host->addAction(action);
        actions << action;
    }
    return actions;
}

}

#pragma once

#include "timeline/TimelineNavigator.h"

#include <QKeySequence>
#include <QList>

class QAction;
class QWidget;

// The arrow-key steps through the shown day, as window-wide shortcuts of the main screen:
// Left and Right one shot, Alt with them 25 shots, Ctrl with them to the first or last shot
// (and past it to the neighbouring day). Each runs its command and sends its event once.
namespace NavigationShortcuts {

struct Binding {
    TimelineNavigator::Command command;
    QKeySequence keys;
    const char* symbol;
};

// In the order of the hidden row: Ctrl+Left, Alt+Left, Left, Right, Alt+Right, Ctrl+Right.
const QList<Binding>& bindings();

// Adds the six actions to `host`; they act while host's window is active and host is shown.
QList<QAction*> install(QWidget* host, TimelineNavigator& navigator);

}

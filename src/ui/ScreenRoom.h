#pragma once

#include <QSize>

class QScreen;
class QWidget;

// The size a top-level window may take on `screen`: the screen's available area less the
// window manager's frame round the window. The frame is known once the window manager has
// framed the window, and a move event follows that; before, it counts as none.
QSize roomOnScreen(const QWidget& window, const QScreen& screen);

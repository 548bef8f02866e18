/*
 * The screen's available size less the frame the window manager drew round the window.
 */
#include "ui/ScreenRoom.h"

#include <QScreen>
#include <QWidget>

QSize roomOnScreen(const QWidget& window, const QScreen& screen)
{
    const QSize frame = window.frameGeometry().size() - window.size();
    return screen.availableGeometry().size() - frame;
}

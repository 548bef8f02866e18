/*
 * Makes a plain horizontal rule whose line takes the palette's Mid role.
 */
#include "ui/Divider.h"

#include <QFrame>

namespace Divider {

QFrame* make(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

}

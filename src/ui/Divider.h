#pragma once

class QFrame;
class QWidget;

namespace Divider {

// A thin horizontal line in the palette's mid colour, between groups of rows.
QFrame* make(QWidget* parent);

}

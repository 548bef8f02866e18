/*
 * Builds the fixed-size export window: one centred "Exporting…" label, its font 1.4 times the
 * default, filling a vertical layout.
 */
#include "app/ExportProgressWindow.h"

#include <QLabel>
#include <QVBoxLayout>

// These flags leave the title bar and close button only, so there is no minimize or maximize
// control.
ExportProgressWindow::ExportProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Export Progress"));
    setFixedSize(kWidth, kHeight);

    auto* label = new QLabel(QStringLiteral("Exporting…"), this);
    label->setObjectName(QStringLiteral("exportingLabel"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

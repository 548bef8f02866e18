/*
 * Builds the main window around a translucent background that fills it, and creates the
 * MainAppView inside only on a program-driven show, deleting it on close. Each show or move fits
 * the window to its screen's room.
 */
#include "app/MainWindow.h"

#include "ui/ScreenRoom.h"
#include "ui/VisualEffect.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(MainAppView::Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(kIdentifier);
    setWindowTitle(QStringLiteral("Quillot"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    VisualEffect::applyTo(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_background = new VisualEffect(this);
    auto* inner = new QVBoxLayout(m_background);
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_background);
}

void MainWindow::fitToScreen()
{
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QSize room = roomOnScreen(*this, *shown);
    // A screen smaller than the minimum lowers it: with 700 wide of room, the minimum width
    // becomes the smaller of kMinimumWidth and 700.
    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).boundedTo(room));
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitToScreen();
}

void MainWindow::showEvent(QShowEvent* event)
{
    fitToScreen();
    // Shows coming from the window system do not build the content, and m_content keeps it from
    // being built twice.
    if (!m_content && !event->spontaneous()) {
        m_content = new MainAppView(m_services, m_background);
        m_background->layout()->addWidget(m_content);
    }
    QWidget::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (m_content)
        m_content->deleteLater();
}

#include "timeline/MainScreen.h"

#include "capture/CleanupHelper.h"
#include "capture/DateHelpers.h"
#include "timeline/ScreenshotArea.h"
#include "timeline/TimelineView2.h"
#include "timeline/ViewModel.h"
#include "ui/SettingsBinding.h"
#include "ui/Spinner.h"
#include "ui/Strings.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QLabel* smallGreyText(const QString& text, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    QColor grey(128, 128, 128);
    grey.setAlphaF(float(opacity));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, grey);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
}

void placeCentredAt(QWidget* widget, int x, int y)
{
    const QSize size = widget->sizeHint().expandedTo(widget->minimumSize());
    widget->setGeometry(x - size.width() / 2, y - size.height() / 2, size.width(), size.height());
}
}

MainScreen::MainScreen(ViewModel& model, FileManager& fileManager, CleanupHelper& cleanup, QWidget* parent)
    : QWidget(parent)
    , m_area(new ScreenshotArea(model, fileManager, this))
    , m_bottomPanel(new QWidget(this))
    , m_topToolbar(new QWidget(this))
{
    // All layers share one cell; the grid keeps each slot at its content's size.
    auto* layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(m_area, 0, 0);
    layers->addWidget(m_bottomPanel, 0, 0, Qt::AlignBottom);
    layers->addWidget(m_topToolbar, 0, 0, Qt::AlignTop | Qt::AlignRight);
    auto* panel = new QVBoxLayout(m_bottomPanel);
    panel->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    panel->setSpacing(0);
    auto* toolbar = new QHBoxLayout(m_topToolbar);
    toolbar->setContentsMargins(0, kPanelPadding, kPanelPadding, 0);

    // The strip spans the panel; taller while its debug band shows.
    m_strip = new TimelineView2(model, m_bottomPanel);
    panel->addWidget(m_strip);
    SettingsBinding::followFlag(m_strip, SettingsKey::showDebugInfoTimeline,
                                [this](bool on) { m_strip->setFixedHeight(on ? kStripDebugHeight : kStripHeight); });

    m_version = smallGreyText(appVersionString(), 0.4, this);

    m_cleaningStatus = new QWidget(this);
    m_cleaningStatus->setFixedWidth(kCleaningStatusWidth);
    auto* status = new QHBoxLayout(m_cleaningStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(5);
    status->addWidget(smallGreyText(Strings::text(QStringLiteral("status.cleaning")), 0.8, m_cleaningStatus));
    status->addWidget(new Spinner(Spinner::ControlSize::Mini, m_cleaningStatus));
    status->addStretch(1);
    m_cleaningStatus->setVisible(cleanup.isCleaning());
    connect(&cleanup, &CleanupHelper::isCleaningChanged, m_cleaningStatus, &QWidget::setVisible);

    // The toolbar steps aside while the search panel is open.
    connect(&model, &ViewModel::searchResultsChanged, this,
            [this, &model] { m_topToolbar->setVisible(!model.searchResults().has_value()); });
    m_topToolbar->setVisible(!model.searchResults().has_value());
}

QVBoxLayout* MainScreen::bottomPanelLayout() const
{
    return static_cast<QVBoxLayout*>(m_bottomPanel->layout());
}

void MainScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLayers();
}

void MainScreen::placeLayers()
{
    placeCentredAt(m_version, 90, 15);
    placeCentredAt(m_cleaningStatus, 80, 35);
    m_version->raise();
    m_cleaningStatus->raise();
}

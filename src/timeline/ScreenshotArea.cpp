/*
 * Shows the view model's selected screenshot. Each change of the selection or of the day's paths
 * asks the decoder for the selected path; a decoded image goes to the viewer, and a failed decode
 * falls back to the empty state. The viewer and the empty-day label share one stacked cell, so the
 * label can cover the viewer without taking its place. m_imageVisible records whether a picture is
 * up, and it gates both the debug panel and the context menu. A delete goes through the model,
 * then clears the overlays, clamps the selection, asks for the screenshot again and reloads the
 * day, clamping once more when the reload ends.
 */
#include "timeline/ScreenshotArea.h"

#include "core/KRLogger.h"
#include "core/SettingsKey.h"
#include "platform/FileManager.h"
#include "timeline/ImageZoomView.h"
#include "timeline/ScreenshotDebugPanel.h"
#include "timeline/ViewModel.h"
#include "ui/ScreenshotDecoder.h"
#include "ui/SettingsBinding.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// The backdrop behind the screenshot.
const QColor kBlackish(24, 24, 27);
// Used as the alpha of kBlackish in paintEvent, so the backdrop is painted at 70% opacity.
constexpr qreal kBackdropOpacity = 0.7;

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[MainAppView] ") + message);
}
}

// The constructor ends with requestSelected, so a selection the model already holds is decoded at
// once, without waiting for a change signal.
ScreenshotArea::ScreenshotArea(ViewModel& model, FileManager& fileManager, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_fileManager(fileManager)
    , m_decoder(new ScreenshotDecoder(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Two blank text lines above the content.
    column->addSpacing(2 * fontMetrics().lineSpacing());

    m_debugPanel = new ScreenshotDebugPanel(model, this);
    column->addWidget(m_debugPanel);

    // The viewer keeps its place (and so its size, which the decoder needs) while the empty
    // text covers it.
    auto* stage = new QWidget(this);
    auto* layers = new QStackedLayout(stage);
    // StackAll keeps every layer visible together rather than one at a time, so the empty text is
    // painted over the viewer frame.
    layers->setStackingMode(QStackedLayout::StackAll);
    m_viewerFrame = new QWidget(stage);
    auto* frame = new QVBoxLayout(m_viewerFrame);
    frame->setContentsMargins(kViewerPadding, kViewerPadding, kViewerPadding, kViewerPadding);
    m_viewer = new ScreenshotViewer(m_viewerFrame);
    frame->addWidget(m_viewer);
    column->addWidget(stage, 1);

    m_emptyText = new QLabel(kEmptyDayText, stage);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setStyleSheet(QStringLiteral("color: white;"));
    // Mouse input passes through the label to the viewer beneath it.
    m_emptyText->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    layers->addWidget(m_viewerFrame);
    layers->addWidget(m_emptyText);
    // Keeps the label above the viewer frame in the stacking order; showEmpty raises it again each
    // time.
    m_emptyText->raise();
    // The panel starts hidden. updateDebugPanel shows it only while the setting is on and a
    // picture is up.
    m_debugPanel->hide();

    // The viewer reports the size it fits pictures into, so the decoder decodes at the shown size
    // rather than at full size.
    connect(m_viewer, &ScreenshotViewer::targetSizeChanged, m_decoder, &ScreenshotDecoder::setTargetSize);
    connect(m_decoder, &ScreenshotDecoder::imageReady, this, &ScreenshotArea::showImage);
    connect(m_decoder, &ScreenshotDecoder::imageFailed, this, [this](const QString&) { showEmpty(); });
    connect(&m_model, &ViewModel::selectedImageIndexChanged, this, &ScreenshotArea::onSelectionChanged);
    connect(&m_model, &ViewModel::imagePathsChanged, this, &ScreenshotArea::onPathsChanged);
    SettingsBinding::followFlag(this, SettingsKey::showDebugInfo, [this](bool on) {
        m_showDebugInfo = on;
        updateDebugPanel();
    });
    requestSelected();
}

ScreenshotArea::~ScreenshotArea() = default;

void ScreenshotArea::setShownDate(const QDateTime& date)
{
    m_shownDate = date;
    updateDebugPanel();
}

void ScreenshotArea::setImageOverlays(const QList<OverlayRect>& overlays)
{
    // An equal list returns early, so clearing overlays that are already empty emits nothing.
    if (overlays == m_overlays)
        return;
    m_overlays = overlays;
    m_viewer->setOverlays(overlays);
    emit imageOverlaysChanged(overlays);
}

bool ScreenshotArea::showsEmptyText() const
{
    return !m_emptyText->isHidden();
}

void ScreenshotArea::onSelectionChanged()
{
    // Boxes belong to the screenshot they were found on.
    setImageOverlays({});
    requestSelected();
}

void ScreenshotArea::onPathsChanged()
{
    requestSelected();
}

void ScreenshotArea::requestSelected()
{
    const std::optional<QString> path = m_model.selectedImagePath();
    if (!path) {
        m_decoder->clear();
        showEmpty();
        return;
    }
    // The day has a screenshot here: until it is decoded the last one (or nothing) stays.
    m_emptyText->hide();
    // The decoder gets the whole path list and the index, not just the one path.
    m_decoder->select(m_model.imagePaths(), m_model.selectedImageIndex());
    updateDebugPanel();
}

void ScreenshotArea::showImage(const QString& path, const QImage& image)
{
    m_shownPath = path;
    m_viewer->setImage(image);
    // Logs only on the switch from empty to shown; stepping from one screenshot to the next does
    // not log again.
    if (!m_imageVisible) {
        m_imageVisible = true;
        m_emptyText->hide();
        log(QStringLiteral("Image displayed"));
    }
    updateDebugPanel();
}

void ScreenshotArea::showEmpty()
{
    m_shownPath.clear();
    m_viewer->setImage(QImage());
    m_imageVisible = false;
    // A day still being read is not known to be empty.
    m_emptyText->setHidden(m_model.isLoadingInBackground());
    m_emptyText->raise();
    updateDebugPanel();
}

void ScreenshotArea::updateDebugPanel()
{
    // refresh is called only while the panel is shown, so a hidden panel starts no look-ups.
    const bool shown = m_showDebugInfo && m_imageVisible;
    m_debugPanel->setVisible(shown);
    if (shown)
        m_debugPanel->refresh(m_shownDate);
}

void ScreenshotArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor backdrop = kBlackish;
    backdrop.setAlphaF(kBackdropOpacity);
    painter.fillRect(rect(), backdrop);
}

QMenu* ScreenshotArea::makeContextMenu(QWidget* parent)
{
    // Returns null when no picture is up or nothing is selected; contextMenuEvent checks for that
    // before showing anything.
    if (!m_imageVisible || !m_model.selectedImagePath())
        return nullptr;
    auto* menu = new QMenu(parent);
    const QColor ink = menu->palette().color(QPalette::WindowText);
    menu->addAction(SymbolIcon::icon(QStringLiteral("folder"), ink), Strings::text(QStringLiteral("button.show.in.finder")),
                    this, &ScreenshotArea::showInFinder);
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), ink), Strings::text(QStringLiteral("button.delete.screenshot")),
                    this, &ScreenshotArea::deleteSelectedScreenshot);
    return menu;
}

void ScreenshotArea::contextMenuEvent(QContextMenuEvent* event)
{
    // The event position is mapped into the viewer's coordinates, so clicks on the padding or on
    // the debug panel open no menu.
    if (!m_viewer->rect().contains(m_viewer->mapFrom(this, event->pos())))
        return;
    QMenu* menu = makeContextMenu(this);
    if (!menu)
        return;
    // The menu frees itself once closed, and popup returns without waiting for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ScreenshotArea::showInFinder()
{
    if (const auto path = m_model.selectedImagePath())
        m_fileManager.revealFile(*path);
}

void ScreenshotArea::deleteSelectedScreenshot()
{
    const std::optional<QString> path = m_model.selectedImagePath();
    // The model forgets the path only when it reports that the delete succeeded; afterDelete runs
    // either way.
    if (m_model.deleteSelectedImage())
        m_model.forgetImage(*path);
    afterDelete();
}

void ScreenshotArea::deleteScreenshotAtSelection()
{
    const std::optional<QString> path = m_model.selectedImagePath();
    if (path && m_model.deleteImageFile(*path))
        m_model.forgetImage(*path);
    afterDelete();
}

void ScreenshotArea::afterDelete()
{
    // The boxes were found on the deleted screenshot.
    setImageOverlays({});
    // The selection is clamped before requestSelected reads it, so the request sees a valid index.
    keepSelectionOnTheDay();
    requestSelected();
    // The day shows without the screenshot at once; its runs follow with the reload, which
    // reads the folder and the usage store off the UI thread.
    QPointer<ScreenshotArea> self(this);
    // The reload can change the number of screenshots, so the selection is clamped again once it
    // ends. The QPointer skips that step if the area is gone by then.
    m_model.loadAndSortImagesInBackground(false, {.done = [self] {
                                                      if (self)
                                                          self->keepSelectionOnTheDay();
                                                  }});
}

void ScreenshotArea::keepSelectionOnTheDay()
{
    // After the last one goes the index would point past the end while the day still has
    // screenshots.
    const int count = int(m_model.imagePaths().size());
    // For example, with index 4 and 4 paths left after a delete, the check 4 >= 4 moves the
    // selection to 3. With no paths left, max keeps the index at 0 instead of -1.
    if (m_model.selectedImageIndex() >= count)
        m_model.setSelectedImageIndex(std::max(count - 1, 0));
}

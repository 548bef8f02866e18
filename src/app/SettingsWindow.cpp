/*
 * Builds the settings window: each settings view is wrapped in a fixed-size page inside a tab
 * widget, which sits in a scroll area filling the window. The window's size is fixed to what the
 * tabs need at design size, then bounded by the room on its current screen on every show and move;
 * pages may shrink below their fixed size so empty space goes before scrolling starts. showOrRaise
 * picks a screen, fits, centres and shows, and m_tags maps tab indexes back to Tab values in the
 * order addTab was called.
 */
#include "app/SettingsWindow.h"

#include "app/AboutSettingsView.h"
#include "app/AdvancedSettingsView.h"
#include "app/AppsSettingsView.h"
#include "app/GeneralSettingsView.h"
#include "app/OCRSettingsView.h"
#include "app/StorageSettingsView.h"
#include "capture/CleanupHelper.h"
#include "capture/Tracker.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/linux/ChildProcess.h"
#include "ui/ScreenRoom.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidgetItem>

#include <algorithm>

// Uses the shared settings.
SettingsWindow::SettingsWindow(Platform& platform, ScreenshotManager& engine, QWidget* parent)
    : SettingsWindow(platform, engine, Settings::shared(), parent)
{
}

SettingsWindow::SettingsWindow(Platform& platform, ScreenshotManager& engine, Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_cleanUpHelper(new CleanupHelper(this))
    , m_openUrl([](const QUrl& url) { ChildProcess::openUrl(url); })
    , m_tabs(new QTabWidget(this))
{
    setWindowTitle(Strings::text(QStringLiteral("window.settings.title")));
    setWindowModality(Qt::NonModal);
    // Closing only hides the window, so its views and their state remain until it is opened again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs->setDocumentMode(true);
    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    layout->addWidget(m_scroller);

    auto openUrl = [this](const QUrl& url) {
        if (m_openUrl)
            m_openUrl(url);
    };
    // The views are created without a parent; addTab puts each in a page the tab widget owns.
    m_general = new GeneralSettingsView(settings, *platform.loginItem);
    m_ocr = new OCRSettingsView(settings, *platform.textRecognizer);
    m_apps = new AppsSettingsView(platform);
    m_storage = new StorageSettingsView(settings, engine, *m_cleanUpHelper);
    m_advanced = new AdvancedSettingsView(settings, openUrl);
    m_about = new AboutSettingsView(settings, openUrl, [](const QString& event) { Tracker::shared().track(event); });

    addTab(m_general, Tab::general, "tab.general", "gear", 30);
    addTab(m_ocr, Tab::ocr, "tab.textsearch", "magnifyingglass", 30);
    // The apps tab gets an inset of 1 rather than 30, leaving its content nearly the whole page.
    addTab(m_apps, Tab::apps, "tab.hideapps", "eye.slash", 1);
    addTab(m_storage, Tab::storage, "tab.storage", "externaldrive", 30);
    addTab(m_advanced, Tab::advanced, "tab.advanced", "brain.head.profile", 30);
    addTab(m_about, Tab::about, "tab.about", "star", 30);
    // What a layout gives the tabs: their pages' fixed size counts, which their size hint leaves out.
    m_designedSize = QWidgetItem(m_tabs).sizeHint();
    // Where the screen has less room a page gives up its empty space first, down to what its
    // rows need, and only then scrolls; so do the tabs, which stay whole.
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->setMinimumSize(0, 0);
    // Without scroll buttons the tab bar asks for the width of all its tabs, so they stay whole.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_scroller->setWidget(m_tabs);
    // The designed size holds until the first show or move bounds it by a screen.
    setFixedSize(m_designedSize);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::addTab(QWidget* content, Tab tag, const char* labelKey, const char* symbol, int inset)
{
    auto* page = new QWidget;
    // Each page is fixed to kPageSize here; the constructor later lifts only the minimum, so a
    // page can shrink but never grow past it.
    page->setFixedSize(kPageSize);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(content);
    m_tabs->addTab(page, SymbolIcon::icon(QString::fromLatin1(symbol), palette().color(QPalette::WindowText)),
                   Strings::text(QString::fromLatin1(labelKey)));
    // Tags are appended in the order tabs are added, so entry i of m_tags belongs to tab i.
    m_tags << tag;
}

QPoint SettingsWindow::centredTopLeft(const QSize& frameSize, const QRect& over, const QRect& available)
{
    QRect frame(QPoint(), frameSize);
    // An empty over rect means no anchor window: the frame is centred on the screen's available
    // area.
    frame.moveCenter(over.isEmpty() ? available.center() : over.center());
    // The top-left corner wins where the window is larger than the screen.
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    return frame.topLeft();
}

void SettingsWindow::fitToScreen(const QScreen* screen)
{
    if (!screen)
        return;
    // boundedTo takes the smaller value in each dimension separately, so on a room lower than the
    // design only the height is cut.
    const QSize fitted = m_designedSize.boundedTo(roomOnScreen(*this, *screen));
    // The size is set only when it differs, so repeated moves on one screen change nothing.
    if (minimumSize() != fitted || maximumSize() != fitted)
        setFixedSize(fitted);
}

void SettingsWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Moving onto another screen fits the window to that screen's room.
    fitToScreen(screen());
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    // Fitted before the base class handles the show, so the window appears at its fitted size.
    fitToScreen(screen());
    QWidget::showEvent(event);
}

SettingsWindow::Tab SettingsWindow::tagOf(int index) const
{
    // An index with no tab gives general.
    return m_tags.value(index, Tab::general);
}

void SettingsWindow::showOrRaise(const QWidget* over)
{
    if (!isVisible()) {
        // A fresh list each opening shows applications installed since the last one.
        m_apps->rescan();
        // Left to itself a window manager may put the window anywhere, even partly off screen.
        const bool overShown = over && over->isVisible() && !over->isMinimized();
        // A hidden or minimised window gives no place worth centring on, so the primary screen is
        // used instead.
        const QScreen* screen = overShown ? over->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            fitToScreen(screen);
            // A null rect stands for no anchor, which centredTopLeft treats as empty.
            const QRect anchor = overShown ? over->frameGeometry() : QRect();
            const QPoint frameTopLeft = centredTopLeft(frameGeometry().size(), anchor, screen->availableGeometry());
            // move() places the frame; the frame's size is known only once the window was shown.
            move(frameTopLeft);
        }
        show();
    }
    // Runs on every call, so an already open window behind others is brought up and asked to take
    // focus.
    raise();
    activateWindow();
}

void SettingsWindow::setDataFolderMove(DataFolderMove* move, std::function<void()> quitApp)
{
    // Handed straight to the storage tab, which starts and shows the move.
    m_storage->setDataFolderMove(move, std::move(quitApp));
}

void SettingsWindow::setUrlOpener(std::function<void(const QUrl&)> openUrl)
{
    m_openUrl = std::move(openUrl);
}

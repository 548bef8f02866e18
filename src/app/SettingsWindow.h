#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class AboutSettingsView;
class AdvancedSettingsView;
class AppsSettingsView;
class CleanupHelper;
class DataFolderMove;
class GeneralSettingsView;
class OCRSettingsView;
class QScreen;
class QScrollArea;
class QTabWidget;
class ScreenshotManager;
class Settings;
class StorageSettingsView;
struct Platform;

// The one settings window: six tabs on a fixed 700 x 400 page, never modal. Opened (or
// brought to the front) by the shell's open-settings action. On a screen with too little room
// for it the window takes the room there is: the pages give up their empty space, and what
// still does not fit scrolls.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    enum class Tab { general, advanced, about, ocr, apps, storage };
    static constexpr QSize kPageSize{700, 400};

    SettingsWindow(Platform& platform, ScreenshotManager& engine, Settings& settings, QWidget* parent = nullptr);
    SettingsWindow(Platform& platform, ScreenshotManager& engine, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window, or raises it when it is already open. Each opening lists the
    // installed applications anew and centres the window over `over` when that is shown, else
    // over the screen, wholly on the screen either way.
    void showOrRaise(const QWidget* over = nullptr);
    // Where a window frame of `frameSize` goes: centred over `over` (or `available` when
    // `over` is empty), moved inside `available` as far as it fits.
    static QPoint centredTopLeft(const QSize& frameSize, const QRect& over, const QRect& available);
    // The move the storage tab's change-location link starts and shows; `quitApp` is the
    // application's quit, which its "Quit & Relaunch" takes.
    void setDataFolderMove(DataFolderMove* move, std::function<void()> quitApp = {});
    // How folders and addresses are handed to the desktop (tests replace it).
    void setUrlOpener(std::function<void(const QUrl&)> openUrl);

    QTabWidget* tabs() const { return m_tabs; }
    Tab tagOf(int index) const;
    GeneralSettingsView* general() const { return m_general; }
    OCRSettingsView* ocr() const { return m_ocr; }
    AppsSettingsView* apps() const { return m_apps; }
    StorageSettingsView* storage() const { return m_storage; }
    AdvancedSettingsView* advanced() const { return m_advanced; }
    AboutSettingsView* about() const { return m_about; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Fixes the window's size to what `screen` has room for.
    void fitToScreen(const QScreen* screen);
    void addTab(QWidget* content, Tab tag, const char* labelKey, const char* symbol, int inset);

    CleanupHelper* m_cleanUpHelper;
    std::function<void(const QUrl&)> m_openUrl;
    QTabWidget* m_tabs;
    QScrollArea* m_scroller = nullptr;
    // The tabs on their 700 x 400 pages, which the window keeps where its screen has room.
    QSize m_designedSize;
    QList<Tab> m_tags;
    GeneralSettingsView* m_general;
    OCRSettingsView* m_ocr;
    AppsSettingsView* m_apps;
    StorageSettingsView* m_storage;
    AdvancedSettingsView* m_advanced;
    AboutSettingsView* m_about;
};

#include "app/MainWindow.h"
#include "capture/AccessibilityManager.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/RecognitionQueue.h"
#include "capture/ScreenshotManager.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "core/KRLogger.h"
#include "platform/Platform.h"
#include "timeline/ViewModel.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillot"));
    QApplication::setOrganizationDomain(QStringLiteral("quillot.com"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLOT_VERSION));
    QApplication::setDesktopFileName(KRLogger::bundleIdentifier());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));

    KRLogger::shared();
    Platform& platform = Platform::shared();
    UsageManager usageManager;
    ScreenshotManager screenshotManager(platform, &usageManager);
    // Leaves each store whole in its one file, for whatever copies the data folder next.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { StoreConnection::checkpointDataFolder(); });
    // Copies a previous run left waiting for recognition are recognised now.
    screenshotManager.recognitionQueue().queueLeftoverCopies(rootPath());
    NotesManager notesManager;
    ViewModel viewModel(usageManager, notesManager);
    AccessibilityManager accessibilityManager(platform);
    accessibilityManager.checkPermissions();

    // Until the application has a tray menu to reopen the window and quit, the main window
    // opens at start and closing it ends the program.
    MainWindow window({platform, screenshotManager, viewModel, usageManager, accessibilityManager, [] {
                           KRLogger::shared().log(QStringLiteral("[MainAppView] The settings window is not available yet"));
                       }});
    window.show();

    return app.exec();
}

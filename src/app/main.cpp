#include "core/KRLogger.h"
#include "capture/DataFolder.h"
#include "capture/RecognitionQueue.h"
#include "capture/ScreenshotManager.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "platform/Platform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillot"));
    QApplication::setOrganizationDomain(QStringLiteral("quillot.com"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLOT_VERSION));
    QApplication::setDesktopFileName(KRLogger::bundleIdentifier());
    // Recording goes on with every window closed; only Quit ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

    KRLogger::shared();
    Platform& platform = Platform::shared();
    UsageManager usageManager;
    ScreenshotManager screenshotManager(platform, &usageManager);
    // Leaves each store whole in its one file, for whatever copies the data folder next.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { StoreConnection::checkpointDataFolder(); });
    // Copies a previous run left waiting for recognition are recognised now.
    screenshotManager.recognitionQueue().queueLeftoverCopies(rootPath());

    return app.exec();
}

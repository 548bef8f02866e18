#include "capture/KRLogger.h"
#include "capture/ScreenshotManager.h"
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
    ScreenshotManager screenshotManager(platform, nullptr);

    return app.exec();
}

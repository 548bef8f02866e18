#include "app/ApplicationMain.h"

#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/lanternApp.h"
#include "app/MenuBarExtra.h"
#include "core/KRLogger.h"
#include "core/LargeBlocks.h"
#include "platform/Platform.h"
#include "platform/linux/ChildProcess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Qt ends the process itself when the X server goes away; the log says why first.
void noteLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("The X11 connection broke")))
        KRLogger::shared().log(QStringLiteral("[Quillot] Lost the connection to the X server; quitting"));
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

}

int ApplicationMain::run(int argc, char* argv[], const Hooks& hooks)
{
    // Everything the process creates holds or points at what was on the screen, and not all
    // of it is made by our own code (Qt writes its file dialog's state, for one): nothing is
    // created readable or writable by others, whatever umask the session hands down. The
    // programs it starts get the session's back.
    ChildProcess::keepOwnFilesPrivate();
    LargeBlocks::keepForReuse();
    g_previousHandler = qInstallMessageHandler(&noteLostDisplay);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillot"));
    QApplication::setOrganizationDomain(QStringLiteral("quillot.com"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLOT_VERSION));
    QApplication::setDesktopFileName(KRLogger::bundleIdentifier());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));
    // A quit signal is only read by the event loop, so one that comes during start-up waits.
    QuitSignals quitSignals;

    // A second launch would record everything a second time; it hands over to the first.
    SingleInstance instance;
    // Not handed on to the programs this one starts.
    const bool followsQuit = qEnvironmentVariableIsSet(SingleInstance::kFollowsQuitVariable);
    const QString earlier = qEnvironmentVariable(SingleInstance::kFollowsQuitVariable);
    qunsetenv(SingleInstance::kFollowsQuitVariable);
    SingleInstance::Role role = SingleInstance::Role::primary;
    if (followsQuit) {
        // The wait lasts as long as the earlier process runs: a quit signal ends it.
        bool quitMeanwhile = false;
        const QMetaObject::Connection stop = QObject::connect(&quitSignals, &QuitSignals::quitRequested, &instance, [&] {
            quitMeanwhile = true;
            instance.stopWaiting();
        });
        role = instance.claimAfterQuitOf(earlier);
        QObject::disconnect(stop);
        if (quitMeanwhile)
            return EXIT_SUCCESS;
    } else {
        role = instance.claim();
    }
    if (role == SingleInstance::Role::secondary) {
        const bool heard = instance.activateRunning();
        KRLogger::shared().log(heard ? QStringLiteral("[Quillot] Already running: asked it to open its window")
                                     : QStringLiteral("[Quillot] Already running, but it did not answer"));
        return EXIT_SUCCESS;
    }

    int exitCode = EXIT_SUCCESS;
    {
        lanternApp application({Platform::shared(), {}, {}, {}, hooks.moveStepReached});
        application.declareScenes(MenuBarExtra::isTrayAvailable());
        QObject::connect(&instance, &SingleInstance::activationRequested, &application, &lanternApp::showMainWindow);
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application,
                         [&application](int, qint64 sinceMs) { application.quitApp(sinceMs); });
        if (hooks.started)
            hooks.started(application);

        exitCode = app.exec();
        const QDeadlineTimer deadline = application.quitDeadline();
        // Past the deadline the services are not taken down either: closing a store whose
        // checkpoint found no time left would run that checkpoint after all, unbounded.
        if (!application.endBackgroundWork(deadline) || deadline.hasExpired()) {
            // Destroying the services, or the process's static objects, under work still
            // running would pull them from under it. What it works on is safe on disk
            // (a recognition's copy stays for the next start, each store keeps its log).
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(exitCode);
        }
    }
    // Nothing runs in the background any more: the platform goes now, not among the static
    // objects at exit, where what it uses may already be gone.
    Platform::setShared(nullptr);
    return exitCode;
}

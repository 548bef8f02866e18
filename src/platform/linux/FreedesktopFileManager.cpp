/*
 * Asks the desktop's file manager, over the session D-Bus, to show a file selected in its folder,
 * without waiting for the answer. Where no session bus is connected, or the ShowItems call comes
 * back with an error, the file's folder is opened through ChildProcess instead. The reply handler
 * holds its own copy of the folder, so the fallback still works after revealFile has returned.
 */
#include "platform/linux/FreedesktopFileManager.h"

#include "core/KRLogger.h"
#include "platform/linux/ChildProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

namespace {
void openFolder(const QString& folder)
{
    ChildProcess::openUrl(QUrl::fromLocalFile(folder));
}
}

void FreedesktopFileManager::revealFile(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty; the absolute path
    // makes the URI independent of the working directory.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // Not waited for: a file manager may take seconds to start. Without one, the folder opens.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError()) {
            KRLogger::shared().log(QStringLiteral("[FileManager] ShowItems failed: ") + reply.error().message());
            openFolder(folder);
        }
        // The watcher is parented to the application and removes itself once the reply is handled,
        // whether it failed or not.
        watcher->deleteLater();
    });
}

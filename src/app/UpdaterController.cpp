/*
 * Owns the updater for the process and starts it on construction only when asked. It also builds
 * the feed updater from the saved feed URL, the built-in public key and the running version.
 */
#include "app/UpdaterController.h"

#include "capture/DateHelpers.h"
#include "core/Settings.h"
#include "platform/linux/FeedSignature.h"
#include "platform/linux/FeedUpdater.h"

UpdaterController::UpdaterController(std::unique_ptr<Updater> updater, bool startingUpdater)
    : m_updater(std::move(updater))
{
    if (startingUpdater)
        m_updater->startUpdater();
}

std::unique_ptr<Updater> UpdaterController::makeFeedUpdater(UpdaterDelegate* delegate)
{
    FeedUpdater::Config config;
    config.feedUrl = QUrl(Settings::shared().stringValue(QStringLiteral("updateFeedURL"), QString()));
    config.publicKey = FeedSignature::builtInPublicKey();
    config.currentVersion = appVersionString();
    return std::make_unique<FeedUpdater>(config, delegate);
}

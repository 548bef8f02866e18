#pragma once

#include "platform/Updater.h"

#include <memory>

class UpdaterDelegate;

// Owns the application's updater for the life of the process and starts it when asked.
class UpdaterController {
public:
    UpdaterController(std::unique_ptr<Updater> updater, bool startingUpdater);

    Updater& updater() const { return *m_updater; }

    // The updater over the feed named in the settings ("updateFeedURL"), checked against the
    // built-in release key.
    static std::unique_ptr<Updater> makeFeedUpdater(UpdaterDelegate* delegate);

private:
    std::unique_ptr<Updater> m_updater;
};

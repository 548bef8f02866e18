#pragma once

#include "platform/RunningApplications.h"

#include <algorithm>
#include <functional>

class FakeRunningApplications final : public RunningApplications {
public:
    struct App {
        RunningApplication application;
        // None: asking for its windows fails (as without permission).
        std::optional<std::vector<AccessibleWindow>> windows = std::vector<AccessibleWindow>{};
    };

    std::vector<RunningApplication> runningApplications() override
    {
        ++listings;
        if (onListing)
            onListing();
        std::vector<RunningApplication> out;
        for (const App& app : apps)
            out.push_back(app.application);
        return out;
    }

    std::optional<std::vector<AccessibleWindow>> windows(const RunningApplication& application) override
    {
        ++windowQueries;
        const auto it = std::find_if(apps.begin(), apps.end(), [&](const App& a) { return a.application == application; });
        if (it == apps.end())
            return std::nullopt;
        return it->windows;
    }

    // A window with a readable text title and a window number.
    static AccessibleWindow window(const QString& title, uint32_t number) { return {true, title, number}; }

    std::vector<App> apps;
    // Runs at every listing, before it is answered (to change the world mid-capture).
    std::function<void()> onListing;
    int listings = 0;
    int windowQueries = 0;
};

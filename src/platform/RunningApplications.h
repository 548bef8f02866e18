#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// An application with at least one window: its identifier (the resolved application
// identity, none when it has no name at all) and its process id (0 when unknown).
struct RunningApplication {
    std::optional<QString> bundleIdentifier;
    qint64 processIdentifier = 0;

    bool operator==(const RunningApplication&) const = default;
};

// One window of an application as the accessibility layer sees it.
struct AccessibleWindow {
    // False when the title could not be read at all; such a window is not treated as the
    // application's.
    bool titleReadable = false;
    // The title when it is text; none when it was read but is not text.
    std::optional<QString> title;
    // The number the on-screen window list uses for this window; none when it cannot be mapped.
    std::optional<uint32_t> windowNumber;
};

// The running applications and their windows (titles and window numbers). Every call asks the
// window system afresh; nothing is kept from one capture to the next beyond the last listing.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // In a stable order (the order their first window appeared).
    virtual std::vector<RunningApplication> runningApplications() = 0;

    // The application's windows, from the most recent runningApplications() listing; none when
    // they cannot be asked for (no permission, the application is gone).
    virtual std::optional<std::vector<AccessibleWindow>> windows(const RunningApplication& application) = 0;
};

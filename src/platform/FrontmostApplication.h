#pragma once

#include <QString>

#include <optional>

// Bundle identifiers the capture engine never records: the lock screen and the screen saver
// are reported under these names while they are up.
inline constexpr const char* kLoginWindowIdentifier = "com.apple.loginwindow";
inline constexpr const char* kScreenSaverIdentifier = "com.apple.ScreenSaver.Engine";

// The application in front: its identifier (desktop-entry id, else WM_CLASS), none when
// nothing is active.
class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;
    virtual std::optional<QString> bundleIdentifier() = 0;
};

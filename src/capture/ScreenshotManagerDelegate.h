#pragma once

#include <QString>

#include <optional>

// Told about every capture that was kept on disk, on the main thread.
class ScreenshotManagerDelegate {
public:
    virtual ~ScreenshotManagerDelegate() = default;
    virtual void didSaveScreenshot(const QString& path, qint64 epochSeconds, const std::optional<QString>& bundleIdentifier) = 0;
};

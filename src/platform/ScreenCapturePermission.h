#pragma once

// Whether the screen can be read at all, asked without prompting anybody.
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;
    virtual bool preflight() = 0;
};

#pragma once

// Whether the screen can be read at all, asked without prompting anybody.
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;
    virtual bool preflight() = 0;
    // Asks the system to grant the permission where it has such a prompt; the answer comes
    // through later preflights. Systems without a prompt only look again.
    virtual void request() { preflight(); }
};

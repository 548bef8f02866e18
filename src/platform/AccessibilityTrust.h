#pragma once

// Whether this process may look at other applications' windows: the permission that finding
// the windows of hidden applications needs.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // With `prompt`, a system that has a permission prompt shows it when not trusted; the
    // answer is the current one either way, without waiting for the user.
    virtual bool isProcessTrusted(bool prompt) = 0;
};

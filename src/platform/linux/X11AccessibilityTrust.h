#pragma once

#include "platform/AccessibilityTrust.h"

#include <memory>

class X11Connection;

// X11 has no accessibility permission: another application's windows can be found as soon as
// an EWMH window manager is running that publishes its client list and the clients' process
// ids. That is what "trusted" means here.
class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    // `connection` may be null (no display): never trusted then.
    explicit X11AccessibilityTrust(std::shared_ptr<X11Connection> connection);
    bool isProcessTrusted(bool prompt) override;

private:
    bool windowEnumerationWorks();
    std::shared_ptr<X11Connection> m_connection;
};

#pragma once

#include "platform/AccessibilityTrust.h"

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted(bool prompt) override
    {
        ++(prompt ? promptRequests : silentChecks);
        return trusted;
    }
    bool trusted = false;
    int silentChecks = 0;
    int promptRequests = 0;
};

/*
 * Asks the platform's accessibility trust whether this process is trusted and logs each answer.
 * Only the check without a prompt stores the answer in the flag the views read.
 */
#include "capture/AccessibilityManager.h"

#include "core/KRLogger.h"
#include "platform/Platform.h"

AccessibilityManager::AccessibilityManager(Platform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
{
    KRLogger::shared().log(QStringLiteral("[AcessibilityManager] = AccessibilityManager init ="));
}

void AccessibilityManager::logAnswer(bool trusted)
{
    KRLogger::shared().log(trusted ? QStringLiteral("[AcessibilityManager] Accessibility permissions are enabled.")
                                   : QStringLiteral("[AcessibilityManager] Accessibility permissions are not enabled."));
}

void AccessibilityManager::checkPermissions()
{
    // Passing false asks without showing a prompt; requestPermissions passes true.
    const bool trusted = m_platform.accessibilityTrust->isProcessTrusted(false);
    logAnswer(trusted);
    m_hasPermissions = trusted;
    emit hasPermissionsChanged(trusted);
}

void AccessibilityManager::requestPermissions()
{
    logAnswer(m_platform.accessibilityTrust->isProcessTrusted(true));
}

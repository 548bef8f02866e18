/*
 * Tests AccessibilityManager against the fake platform's accessibility trust. Only
 * checkPermissions reads the trust into the hasPermissions flag and emits hasPermissionsChanged,
 * while requestPermissions only counts a prompt. FakePlatformView exposes the fake's trust flag
 * and its prompt and silent-check counters, so a test can flip trust between calls. LogCapture
 * collects logger messages only from its own creation on, so where it is made decides which lines
 * are expected.
 */
#include "capture/AccessibilityManager.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
// Expected log lines, compared verbatim, prefix included.
const QString kInit = "[AcessibilityManager] = AccessibilityManager init =";
const QString kEnabled = "[AcessibilityManager] Accessibility permissions are enabled.";
const QString kNotEnabled = "[AcessibilityManager] Accessibility permissions are not enabled.";
}

TEST(AccessibilityManagerTest, TrustedAtStart)
{
    auto platform = Platform::createFake();
    FakePlatformView fake(*platform);
    fake.accessibilityTrust.trusted = true;
    // Made before the manager, so the init line is captured; the second test makes its capture
    // after the manager and sees no init line.
    LogCapture logs;
    AccessibilityManager manager(*platform);
    EXPECT_FALSE(manager.hasPermissions()) << "construction does not check";
    EXPECT_EQ(fake.accessibilityTrust.silentChecks, 0);
    manager.checkPermissions();
    EXPECT_TRUE(manager.hasPermissions());
    EXPECT_EQ(logs.messages(), (QStringList{kInit, kEnabled}));
    EXPECT_EQ(fake.accessibilityTrust.promptRequests, 0) << "a check never prompts";
}

TEST(AccessibilityManagerTest, RequestLeavesTheFlagToTheNextCheck)
{
    auto platform = Platform::createFake();
    FakePlatformView fake(*platform);
    AccessibilityManager manager(*platform);
    QSignalSpy changes(&manager, &AccessibilityManager::hasPermissionsChanged);
    LogCapture logs;

    // The first request logs kNotEnabled; with trust granted, the second logs kEnabled, yet
    // neither touches the flag or the signal.
    manager.requestPermissions();
    EXPECT_EQ(fake.accessibilityTrust.promptRequests, 1);
    EXPECT_FALSE(manager.hasPermissions());
    EXPECT_EQ(changes.count(), 0);

    fake.accessibilityTrust.trusted = true;   // the user grants
    manager.requestPermissions();
    EXPECT_FALSE(manager.hasPermissions()) << "a request does not change the flag, even when granted";
    manager.checkPermissions();
    EXPECT_TRUE(manager.hasPermissions());
    manager.checkPermissions();   // unchanged, still announced
    fake.accessibilityTrust.trusted = false;   // withdrawn
    manager.checkPermissions();
    EXPECT_FALSE(manager.hasPermissions());

    // The five lines are two requests and then three checks.
    EXPECT_EQ(logs.messages(), (QStringList{kNotEnabled, kEnabled, kEnabled, kEnabled, kNotEnabled}));
    // The signal fires on each check, not only on a change: the repeated true check still gives a
    // second true.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), true);
    EXPECT_EQ(changes[2][0].toBool(), false);
    EXPECT_EQ(manager.property("hasPermissions").toBool(), false);
}

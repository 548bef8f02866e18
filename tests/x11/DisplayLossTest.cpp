#include "support/ApplicationProcess.h"
#include "support/DbusSession.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

// When the X server goes away the application ends, and says why first.
TEST(DisplayLossTest, LosingTheXServerEndsTheProcessWithALogLine)
{
    // Without a session bus of its own, the start-up's tray look-up would ask D-Bus to launch
    // one through the X server being taken away, and wait out its timeout instead of noticing.
    DbusSession buses;
    ASSERT_TRUE(buses.isReady()) << buses.errorText().toStdString();
    auto server = std::make_unique<XvfbSession>();
    ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
    ApplicationProcess app({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                            {QStringLiteral("DISPLAY"), server->display()}});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[AcessibilityManager] = AccessibilityManager init ="))) << app.output().toStdString();
    server.reset();
    ASSERT_TRUE(app.waitForExit()) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains(QStringLiteral("[Quillot] Lost the connection to the X server; quitting")))
        << app.output().toStdString();
}

// Shared main of the test binaries: every process, and within it every test, gets a fresh
// temporary HOME and XDG folders, so no test can read or write the real ones or another's.

#include "support/ChildRun.h"
#include "support/FreshHomePerTest.h"
#include "support/TemporaryHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TemporaryHome home;
    if (!home.isValid())
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Real buses and displays of the machine are never used by tests.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillot-test-bus");
    // A copy of a test started by ChildRun keeps its DISPLAY: its parent dropped the machine's
    // at its own start, so it can only name a private server that the parent started.
    if (!ChildRun::isChild())
        qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Deleted by the listener list.
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest(home.root()));
    const int result = RUN_ALL_TESTS();
    FreshHomePerTest::endSharedInstances();
    return result;
}

// The main window on screens of several sizes and scales, each in a copy of this binary started
// on such a screen: its minimum is kept where the screen has room for it, and where it has not
// the window and its minimum take the room there is.

#include "app/MainWindow.h"
#include "support/ChildRun.h"
#include "support/MainViewFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Set in the copy: "1" where the screen has room for the whole minimum.
const char* const kRoomForTheMinimum = "QUILLOT_TEST_ROOM_FOR_THE_MINIMUM";

const QList<ChildRun::Screen> kScreens = {
    {"1920x1080 at scale 1", {1920, 1080}, "1", true},
    {"1920x1080 at scale 2", {1920, 1080}, "2", false},
    {"3840x2160 at scale 2", {3840, 2160}, "2", true},
    {"1024x768 at scale 1", {1024, 768}, "1", false},
};

void expectTheWindowFitsItsScreen(bool roomForTheMinimum)
{
    MainViewFixture f;
    f.start();
    MainWindow window(f.services());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect room = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    EXPECT_TRUE(room.contains(window.frameGeometry())) << "the window, frame included, lies on its screen";
    const QSize minimum(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight);
    EXPECT_EQ(window.minimumSize(), roomForTheMinimum ? minimum : minimum.boundedTo(room.size() - frame));
}
}

TEST(MainWindowFitTest, TheWindowAndItsMinimumFitTheScreen)
{
    if (ChildRun::isChild()) {
        expectTheWindowFitsItsScreen(qEnvironmentVariable(kRoomForTheMinimum) == "1");
        return;
    }
    ChildRun::runCurrentTestOnScreens(kScreens, kRoomForTheMinimum);
}

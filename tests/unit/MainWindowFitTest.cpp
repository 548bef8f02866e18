// The main window on screens of several sizes and scales, each in a copy of this binary started
// on such a screen: its minimum is kept where the screen has room for it, and where it has not
// the window and its minimum take the room there is.

#include "app/MainWindow.h"
#include "support/ChildRun.h"
#include "support/MainViewFixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Set in the copy: "1" where the screen has room for the whole minimum.
const char* const kRoomForTheMinimum = "QUILLOT_TEST_ROOM_FOR_THE_MINIMUM";

struct ScreenCase {
    const char* name;
    QSize pixels;
    const char* scale;
    bool roomForTheMinimum;
};

const ScreenCase kScreens[] = {
    {"1920x1080 at scale 1", {1920, 1080}, "1", true},
    {"1920x1080 at scale 2", {1920, 1080}, "2", false},
    {"3840x2160 at scale 2", {3840, 2160}, "2", true},
    {"1024x768 at scale 1", {1024, 768}, "1", false},
};

// A screen of the offscreen platform of `pixels`, for the copy of this binary.
QString offscreenConfig(const QTemporaryDir& folder, QSize pixels)
{
    const QJsonObject screen{{"name", "Screen"}, {"x", 0}, {"y", 0}, {"width", pixels.width()},
                             {"height", pixels.height()}, {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}};
    const QString path = folder.filePath(QString::number(pixels.width()) + "x" + QString::number(pixels.height()) + ".json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    return path;
}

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
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        ChildRun::runCurrentTestWith({
            {"QT_QPA_PLATFORM", "offscreen:configfile=" + offscreenConfig(folder, c.pixels)},
            {"QT_SCALE_FACTOR", c.scale},
            {kRoomForTheMinimum, c.roomForTheMinimum ? "1" : "0"},
        });
    }
}

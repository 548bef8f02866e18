// The settings window on screens of several sizes and scales, each in a copy of this binary
// started on such a screen: where the screen has room it keeps its designed size without
// scroll bars; where it has not, the window lies within the screen and every control of every
// tab can be scrolled into view.

#include "app/AppsSettingsView.h"
#include "app/SettingsWindow.h"
#include "core/Settings.h"
#include "support/ChildRun.h"
#include "support/MainViewFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {
// Set in the copy: "1" where the screen has room for the whole window.
const char* const kRoomForTheWindow = "QUILLOT_TEST_ROOM_FOR_THE_WINDOW";

const QList<ChildRun::Screen> kScreens = {
    {"1920x1080 at scale 1", {1920, 1080}, "1", true},
    {"1920x1080 at scale 2", {1920, 1080}, "2", true},
    {"1024x768 at scale 1", {1024, 768}, "1", true},
    {"1366x768 at scale 2", {1366, 768}, "2", false},
    {"1024x768 at scale 2", {1024, 768}, "2", false},
};

// Whether scrolling brings `area` (in the scrolled widget's coordinates) into the viewport, as
// much of it as the viewport can hold.
bool scrollsIntoView(QScrollArea& scroller, const QRect& area)
{
    // Its far corner first, then its near one, which wins where the area is larger than the view.
    scroller.ensureVisible(area.right(), area.bottom(), 1, 1);
    scroller.ensureVisible(area.left(), area.top(), 1, 1);
    const QRect viewport = scroller.viewport()->rect();
    const QRect shown = QRect(scroller.widget()->mapTo(scroller.viewport(), area.topLeft()), area.size()) & viewport;
    // A pixel of margin on each side of the view.
    const QSize room = viewport.size() - QSize(2, 2);
    return shown.width() >= std::min(area.width(), room.width()) && shown.height() >= std::min(area.height(), room.height());
}

// What a person operates on a tab.
QList<QWidget*> controlsOf(QWidget& page)
{
    QList<QWidget*> controls;
    for (QWidget* child : page.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QComboBox*>(child) ||
                             qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractItemView*>(child) ||
                             qobject_cast<QAbstractSpinBox*>(child) ||
                             (qobject_cast<QAbstractSlider*>(child) && !qobject_cast<QScrollBar*>(child));
        if (control && child->isVisibleTo(&page))
            controls << child;
    }
    return controls;
}

void expectTheWindowFitsItsScreen(bool roomForTheWindow)
{
    MainViewFixture fixture;
    const QString folder = QDir::homePath() + "/apps";
    QDir().mkpath(folder);
    for (const char* name : {"Calculator", "Files", "Terminal", "Text Editor", "Web Browser", "Mail"}) {
        const QString id = QString("org.example.") + QString(name).remove(' ');
        fixture.fake.installedApplications.entries.push_back({folder, id + ".desktop", InstalledApplicationInfo{name, id}});
    }
    // The warning row shows under the interval pickers.
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 20);
    fixture.start();
    {
        SettingsWindow window(fixture.platform, *fixture.engine);
        QSignalSpy listed(window.apps(), &AppsSettingsView::listShown);
        window.showOrRaise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(listed.count() > 0 || listed.wait(10000));

        const QRect room = window.screen()->availableGeometry();
        EXPECT_TRUE(room.contains(window.frameGeometry()))
            << "frame " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on a screen of "
            << room.width() << "x" << room.height();
        QTabWidget& tabs = *window.tabs();
        auto* scroller = window.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(scroller, nullptr) << "the tabs scroll in the window";
        if (roomForTheWindow) {
            EXPECT_EQ(window.size(), tabs.size()) << "the designed size, without scroll bars";
            EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
        }

        for (int i = 0; i < tabs.count(); ++i) {
            SCOPED_TRACE(tabs.tabText(i).toStdString());
            const QRect tab(tabs.tabBar()->mapTo(&tabs, tabs.tabBar()->tabRect(i).topLeft()), tabs.tabBar()->tabRect(i).size());
            EXPECT_TRUE(scrollsIntoView(*scroller, tab)) << "its tab";
            tabs.setCurrentIndex(i);
            QWidget& page = *tabs.widget(i);
            const QList<QWidget*> controls = controlsOf(page);
            EXPECT_FALSE(controls.isEmpty());
            for (QWidget* control : controls) {
                const QRect area(control->mapTo(&tabs, QPoint()), control->size());
                EXPECT_TRUE(scrollsIntoView(*scroller, area))
                    << control->metaObject()->className() << " " << control->objectName().toStdString() << " at "
                    << area.x() << "," << area.y();
            }
        }
    }
    QThreadPool::globalInstance()->waitForDone();
}
}

TEST(SettingsWindowFitTest, TheWindowFitsTheScreenAndEveryControlScrollsIntoView)
{
    if (ChildRun::isChild()) {
        expectTheWindowFitsItsScreen(qEnvironmentVariable(kRoomForTheWindow) == "1");
        return;
    }
    ChildRun::runCurrentTestOnScreens(kScreens, kRoomForTheWindow);
}

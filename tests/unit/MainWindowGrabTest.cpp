// Renders every screen of the main window offscreen and keeps the pictures in
// <build>/tests/screens/ for a person to look at; the checks make sure each shows its content.

#include "capture/DataFolder.h"
#include "core/Settings.h"
#include "support/DemoHistory.h"
#include "support/MainViewFixture.h"
#include "timeline/ImageZoomView.h"
#include "timeline/MainScreen.h"
#include "timeline/ScreenshotArea.h"
#include "ui/ActionButton.h"
#include "ui/ScreenshotDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
// Builds the folder path from the running test binary's own directory. mkpath also succeeds when
// the folder is already there, so every save can call this first without checking.
QString screensFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screens";
    QDir().mkpath(folder);
    return folder;
}

// QWidget::grab paints the widget into a pixmap even when it is hidden behind other windows. The
// result of save is not checked, so a picture that cannot be written does not stop the test, and
// the returned image is still used for the checks.
QImage grabAndKeep(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    image.save(screensFolder() + "/" + name + ".png");
    return image;
}

// Distinct colours in a sparse sample: a blank or one-colour picture has very few.
int colourVariety(const QImage& image)
{
    // Takes every 7th pixel across and down. A 1200x700 picture gives 172 columns (0 to 1197)
    // times 100 rows (0 to 693), or 17200 samples, so the counts compared below are small next to
    // what a real screenshot yields.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

class MainWindowGrabTest : public ::testing::Test {
protected:
    // Starts the fixture, then waits up to 10 s for the model's background load to end. A timeout
    // is only reported, and the view is still returned. Four rounds of decoder idling plus event
    // processing let a decode that queues further work reach the screen before anything is
    // grabbed. The area is checked for null because a view in another state may have none.
    std::unique_ptr<MainAppView> show()
    {
        f.start();
        auto view = f.makeView();
        view->resize(1200, 700);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
        for (int i = 0; i < 4; ++i) {
            if (ScreenshotArea* area = view->screenshotArea())
                area->decoder()->waitForIdle();
            QCoreApplication::processEvents();
        }
        return view;
    }
    // Shared by show() and the tests: they set its fakes and settings before a view is made.
    MainViewFixture f;
};
}

TEST_F(MainWindowGrabTest, MainScreenOnADemoDayWithItsMenuAndButtons)
{
    // One day ending at the fixture's today, with a capture every 600 s, is up to 86400 / 600 =
    // 144 shots. It is written under rootPath() before the view loads, so the view opens on the
    // main state.
    DemoHistoryOptions options;
    options.days = 1;
    options.lastDay = f.today();
    options.intervalSeconds = 600;
    options.withNotes = false;
    QString error;
    ASSERT_TRUE(generateDemoHistory(rootPath(), options, &error)) << error.toStdString();
    auto view = show();
    ASSERT_EQ(view->currentState(), MainAppView::ContentState::main);

    // The toolbar slot holds a few buttons, as the toolbar will.
    auto* toolbar = view->mainScreen()->topToolbar();
    // The cast relies on the toolbar slot's layout being a horizontal box.
    auto* row = static_cast<QHBoxLayout*>(toolbar->layout());
    // std::nullopt as the first argument makes this button show its icon with no title.
    row->addWidget(new ActionButton(std::nullopt, "magnifyingglass", "", [] {}, "tooltip.search"));
    row->addWidget(new ActionButton("button.today", "calendar", "button_today", [] {}, "tooltip.today"));
    row->addWidget(new ActionButton("button.takenow", "camera.fill", "button_takenow", [] {}, "tooltip.takenow"));
    // Lets the new buttons be laid out before the window is grabbed.
    QCoreApplication::processEvents();

    const QImage main = grabAndKeep(*view, "main");
    EXPECT_FALSE(view->screenshotArea()->showsEmptyText());
    EXPECT_GT(colourVariety(main), 50) << "a screenshot is shown";

    // The menu is made with no parent, so the unique_ptr owns and deletes it. Because it is never
    // shown, adjustSize gives it its hinted size before the grab.
    std::unique_ptr<QMenu> menu(view->screenshotArea()->makeContextMenu(nullptr));
    ASSERT_TRUE(menu);
    menu->adjustSize();
    EXPECT_GT(colourVariety(grabAndKeep(*menu, "context-menu")), 2);

    // Each setting change is followed by event processing, so any queued reaction of the buttons
    // runs before the toolbar is grabbed. The setting is turned back off before the last grab.
    Settings::shared().setValue(SettingsKey::iconOnlyInButtons, true);
    QCoreApplication::processEvents();
    grabAndKeep(*toolbar, "buttons-icon-only");
    Settings::shared().setValue(SettingsKey::iconOnlyInButtons, false);
    QCoreApplication::processEvents();
    EXPECT_GT(colourVariety(grabAndKeep(*toolbar, "buttons")), 4);
}

TEST_F(MainWindowGrabTest, EmptyDayFirstRunAndMissingFolder)
{
    {
        auto view = show();
        EXPECT_TRUE(view->screenshotArea()->showsEmptyText());
        grabAndKeep(*view, "main-empty-day");
    }
    // With trust removed and the check rerun, the next view opens on onboarding. f.start() already
    // ran inside show(), so only a new view is needed.
    f.fake.accessibilityTrust.trusted = false;
    f.accessibility->checkPermissions();
    {
        auto view = f.makeView();
        view->resize(1200, 700);
        view->show();
        ASSERT_EQ(view->currentState(), MainAppView::ContentState::onboarding);
        EXPECT_GT(colourVariety(grabAndKeep(*view, "first-run")), 5);
    }
    // Points the root at a folder that does not exist and restarts the fixture so it picks this
    // up. Trust is still false here, yet the test expects the missing-folder state, not
    // onboarding.
    Settings::shared().setValue(kRootPathKey, QDir::homePath() + "/unplugged-disk");
    f.start();
    auto view = f.makeView();
    view->resize(1200, 700);
    view->show();
    ASSERT_EQ(view->currentState(), MainAppView::ContentState::directoryMissing);
    EXPECT_GT(colourVariety(grabAndKeep(*view, "missing-folder")), 5);
}

/*
 * Tests TimelineView2, the strip that draws a day's shots from the ViewModel along a time axis. It
 * turns clicks, drags, wheel turns, hovers and right presses into a selected index, a hover
 * preview or a new note. showDay writes shots through MainViewFixture, optionally adds usage
 * records so that a run of app.a forms, loads the model, and shows a 1200 by 120 strip on a grey
 * background. The helpers send synthetic Qt events straight to the widget, so handlers run before
 * the call returns, and xOf places positions through the strip's own geometry. Painting is checked
 * by grabbing the widget and comparing pixel brightness with the background.
 */
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "support/DayFolderBuilder.h"
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "timeline/HoverPreview.h"
#include "timeline/ImageZoomView.h"
#include "timeline/MainScreen.h"
#include "timeline/TimelineView2.h"
#include "ui/CompatiblePopover.h"

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
// Mid grey leaves room to tell a darker band from brighter ticks and lines.
const QColor kBackground(128, 128, 128);

class TimelineView2Test : public ::testing::Test {
protected:
    // Today's shots at the given minutes past 09:00, loaded; `runOf` minutes share "app.a".
    void showDay(const QList<int>& minutes, const QList<int>& runOf = {}, QSize size = QSize(1200, 120))
    {
        // Pictures are 160 by 90; the hover test checks that the preview comes back at this size.
        paths = f.writeShots(f.today(), minutes, QSize(160, 90));
        f.start();
        // Written before the load below, so that load can include them.
        for (int minute : runOf)
            f.usage->addRecord("app.a", QString::number(at(minute)));
        f.model->loadAndSortImages(true);
        strip = std::make_unique<TimelineView2>(*f.model);
        // A fixed window colour gives grabs a known background.
        QPalette palette = strip->palette();
        palette.setColor(QPalette::Window, kBackground);
        strip->setPalette(palette);
        strip->resize(size);
        strip->show();
        // Lets the show and the first layout happen before a test reads geometry.
        QCoreApplication::processEvents();
    }

    // Minutes may pass 60: minute 130 is 11:10 on the fixture's today.
    qint64 at(int minute) const { return DayFolderBuilder::localSeconds(f.today(), 9 + minute / 60, minute % 60); }
    // Dereferences the optional without a check, so only times on the axis may be passed.
    double xOf(qint64 t) const { return *strip->geometryNow().xForTime(double(t)); }

    void enter()
    {
        // Hover tests send this before any move, as a real pointer enters before it moves.
        QEnterEvent event(QPointF(5, 50), QPointF(5, 50), QPointF(5, 50));
        QApplication::sendEvent(strip.get(), &event);
    }
    void moveTo(double x)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 50), strip->mapToGlobal(QPointF(x, 50)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(strip.get(), &event);
        // Blocks until the thumbnail for this position is ready, so the hover state read next is
        // settled.
        strip->waitForThumbnail();
    }
    void press(Qt::MouseButton button, const QPointF& at)
    {
        // A whole click: the release carries no held buttons.
        QMouseEvent event(QEvent::MouseButtonPress, at, strip->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(strip.get(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, at, strip->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip.get(), &release);
    }
    void wheel(int deltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::ScrollPhase phase = Qt::NoScrollPhase,
               int deltaX = 0)
    {
        // Angle delta only, with an empty pixel delta, at the strip's horizontal middle.
        QWheelEvent event(QPointF(600, 50), strip->mapToGlobal(QPointF(600, 50)), QPoint(), QPoint(deltaX, deltaY), Qt::NoButton,
                          modifiers, phase, false);
        QApplication::sendEvent(strip.get(), &event);
    }
    // Truncates, so a fractional position reads the pixel it falls in.
    QColor pixel(const QImage& image, double x, double y) const { return image.pixelColor(int(x), int(y)); }

    MainViewFixture f;
    QStringList paths;
    std::unique_ptr<TimelineView2> strip;
};

// Matches the selection's orange within bounds rather than one exact value.
bool isOrange(const QColor& c)
{
    return c.red() > 230 && c.green() > 140 && c.green() < 190 && c.blue() < 40;
}

int brightness(const QColor& c)
{
    return (c.red() + c.green() + c.blue()) / 3;
}
}

TEST_F(TimelineView2Test, AGrabShowsTicksAxisBandAndSelectionWhereTheGeometryPutsThem)
{
    // 09:10 .. 17:40: eleven hour ticks 09:00 .. 19:00, 114 apart from x 30.
    showDay({10, 70, 130, 520});
    f.model->setSelectedImageIndex(1);
    const QImage image = strip->grab().toImage();
    ASSERT_EQ(image.size(), QSize(1200, 120));
    // The top-left corner lies outside band and axis, so it gives the background level.
    const int background = brightness(pixel(image, 5, 5));

    for (int k = 0; k < 11; ++k) {
        const int x = 30 + 114 * k;
        // Takes the larger of two neighbouring columns, since a one-pixel mark may land on either.
        const int mark = std::max(brightness(pixel(image, x - 1, 87)), brightness(pixel(image, x, 87)));
        EXPECT_GT(mark, background + 20) << "tick mark " << k;
        if (k < 10)
            EXPECT_EQ(brightness(pixel(image, x + 57, 87)), background) << "between ticks " << k;
    }
    // The axis line at y 90, from the first tick to the last only.
    const int line = std::max(brightness(pixel(image, 500, 89)), brightness(pixel(image, 500, 90)));
    EXPECT_GT(line, background + 20);
    // 15 and 1185 lie outside the plot from 30 to 1170, where the line ends.
    EXPECT_EQ(brightness(pixel(image, 15, 90)), background);
    EXPECT_EQ(brightness(pixel(image, 1185, 90)), background);
    // The band darkens 30 .. 70 across the whole width.
    for (int x : {2, 600, 1198}) {
        EXPECT_LT(brightness(pixel(image, x, 50)), background - 15) << x;
        EXPECT_EQ(brightness(pixel(image, x, 28)), background) << x;
        EXPECT_EQ(brightness(pixel(image, x, 72)), background) << x;
    }
    // The selection: bar from y 14 down through the band, a 40 wide label box at 10 .. 26.
    const double x = xOf(at(70));
    EXPECT_TRUE(isOrange(pixel(image, x, 60)));
    EXPECT_TRUE(isOrange(pixel(image, x - 15, 12)));
    EXPECT_TRUE(isOrange(pixel(image, x + 15, 24)));
    // x - 25 lies beyond the 40-wide box's half-width of 20, and y 8 is above the box's top at 10.
    EXPECT_FALSE(isOrange(pixel(image, x - 25, 12)));
    EXPECT_FALSE(isOrange(pixel(image, x, 8)));
}

TEST_F(TimelineView2Test, AnEmptyDayOrAnIndexOutsideDrawsNoMarkerAndSelectsNothing)
{
    // With no shots there is no axis, and no x maps to an index.
    showDay({});
    f.model->setSelectedImageIndex(0);
    EXPECT_EQ(strip->imageIndex(600), -1);
    press(Qt::LeftButton, QPointF(600, 50));
    // Whatever setting 0 did on the empty list, the index is -1 after a press.
    EXPECT_EQ(f.model->selectedImageIndex(), -1);
    const QImage image = strip->grab().toImage();
    const int background = brightness(pixel(image, 5, 5));
    // x 600 sits in the band, which is drawn even without shots.
    EXPECT_LT(brightness(pixel(image, 600, 50)), background - 15) << "the band alone";
    EXPECT_EQ(brightness(pixel(image, 600, 87)), background) << "no axis";
}

TEST_F(TimelineView2Test, ClicksAndDragsSelectTheNearestShot)
{
    showDay({10, 70, 130, 520});
    // The x midpoint between shots 1 and 2, where a tie goes to the later shot.
    const double halfway = (xOf(at(70)) + xOf(at(130))) / 2;
    struct Case {
        std::string name;
        double x;
        int expected;
    };
    // 31 and 1169 are just inside the plot from 30 to 1170; x 2 lies outside it and still picks
    // the nearest shot, the first.
    const std::vector<Case> cases{
        {"left of the first", 31, 0},
        {"right of the last", 1169, 3},
        {"on the second", xOf(at(70)), 1},
        {"a little before halfway", halfway - 2, 1},
        {"halfway goes to the later", halfway, 2},
        {"outside the plot on the left", 2, 0},
    };
    for (const Case& c : cases) {
        press(Qt::LeftButton, QPointF(c.x, 50));
        EXPECT_EQ(f.model->selectedImageIndex(), c.expected) << c.name;
        // After a press and release, no drag is left running.
        EXPECT_FALSE(strip->isDragging()) << c.name;
    }
    // A drag goes on selecting as it moves.
    LogCapture logs;
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(31, 50), QPointF(31, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip.get(), &down);
    // The move reports the left button held, which makes it a drag that reselects at the new
    // position.
    QMouseEvent drag(QEvent::MouseMove, QPointF(1169, 50), QPointF(1169, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip.get(), &drag);
    EXPECT_TRUE(strip->isDragging());
    EXPECT_EQ(f.model->selectedImageIndex(), 3);
    // Two events, the press and the move, give two of each log line.
    EXPECT_EQ(logs.count("[TimelineView2] drag"), 2);
    EXPECT_EQ(logs.withPrefix("[TimelineView2] geometry.size: ").size(), 2);
}

TEST_F(TimelineView2Test, TheWheelStepsOneOrFifteenAndIgnoresTheGlide)
{
    // Forty shots one minute apart give indexes 0 to 39.
    QList<int> minutes;
    for (int i = 0; i < 40; ++i)
        minutes << i;
    showDay(minutes);
    struct Case {
        std::string name;
        int from;
        int deltaY;
        Qt::KeyboardModifiers modifiers;
        Qt::ScrollPhase phase;
        int expected;
    };
    // Negative deltaY is towards the user and goes later. 120 is one notch: one shot, or fifteen
    // with Ctrl, clamped to 0 .. 39, so 10 minus 15 gives 0 and 30 plus 15 gives 39. A touchpad's
    // ScrollUpdate of -15 still steps one, but a ScrollMomentum glide is ignored.
    const std::vector<Case> cases{
        {"towards the user: later", 5, -120, Qt::NoModifier, Qt::NoScrollPhase, 6},
        {"away: earlier", 5, 120, Qt::NoModifier, Qt::NoScrollPhase, 4},
        {"with Ctrl: 15 later", 5, -120, Qt::ControlModifier, Qt::NoScrollPhase, 20},
        {"with Ctrl: 15 earlier, not below 0", 10, 120, Qt::ControlModifier, Qt::NoScrollPhase, 0},
        {"at the last stays", 39, -120, Qt::NoModifier, Qt::NoScrollPhase, 39},
        {"Ctrl near the end: the last", 30, -120, Qt::ControlModifier, Qt::NoScrollPhase, 39},
        {"earlier from 1: 0", 1, 120, Qt::NoModifier, Qt::NoScrollPhase, 0},
        {"horizontal only: later", 5, 0, Qt::NoModifier, Qt::NoScrollPhase, 6},
        {"touchpad while touching", 5, -15, Qt::NoModifier, Qt::ScrollUpdate, 6},
        {"glide after lifting", 5, -15, Qt::NoModifier, Qt::ScrollMomentum, 5},
    };
    for (const Case& c : cases) {
        f.model->setSelectedImageIndex(c.from);
        // With deltaY 0 the case sends a horizontal -120 instead, which also steps later.
        wheel(c.deltaY, c.modifiers, c.phase, c.deltaY == 0 ? -120 : 0);
        EXPECT_EQ(f.model->selectedImageIndex(), c.expected) << c.name;
    }
}

TEST_F(TimelineView2Test, AWheelTurnAwayMovesTheStripEarlierAndZoomsTheViewerIn)
{
    QList<int> minutes;
    for (int i = 0; i < 10; ++i)
        minutes << i;
    showDay(minutes);
    ScreenshotViewer viewer;
    // Tall enough for the 800 by 450 picture plus the viewer's bottom inset.
    viewer.resize(800, 450 + ScreenshotViewer::kBottomInset);
    QImage image(800, 450, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    viewer.setImage(image);
    viewer.show();
    // As the desktop's lists and image viewers do: away scrolls back and zooms in.
    struct Case {
        std::string name;
        QPoint angle, pixel;
        int index;
        double scaleFrom;
        bool zoomsIn;
    };
    // The second case has no angle delta, only a pixel delta of 12 away, and still counts as one
    // step earlier.
    const std::vector<Case> cases{
        {"a mouse notch away from the user", {0, 120}, {}, 2, 1.0, true},
        {"a precise wheel without phase, away", {0, 0}, {0, 12}, 2, 1.0, true},
        {"a mouse notch towards the user", {0, -120}, {}, 4, 2.0, false},
    };
    for (const Case& c : cases) {
        f.model->setSelectedImageIndex(3);
        // The start scale is reset for each case: from 1.0 the scale must grow, and from 2.0 it
        // must shrink.
        viewer.setZoomState(c.scaleFrom, QPointF());
        // The same event goes to both widgets, so the test can check that strip and viewer read
        // its direction alike.
        for (QWidget* target : {static_cast<QWidget*>(strip.get()), static_cast<QWidget*>(&viewer)}) {
            QWheelEvent event(QPointF(100, 50), target->mapToGlobal(QPointF(100, 50)), c.pixel, c.angle, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        }
        // From index 3, away gives 2 and towards gives 4.
        EXPECT_EQ(f.model->selectedImageIndex(), c.index) << c.name;
        if (c.zoomsIn)
            EXPECT_GT(viewer.currentScale(), c.scaleFrom) << c.name;
        else
            EXPECT_LT(viewer.currentScale(), c.scaleFrom) << c.name;
    }
}

TEST_F(TimelineView2Test, TheHoverPreviewsTheNearestShotInARunOrNearAShot)
{
    // Axis 09:00 .. 10:30; a run of app.a from 09:10 to 09:12 (25 apart on the strip).
    showDay({5, 10, 12, 20, 40}, {10, 12});
    // Five shots make four boxpairs, because the two shots of the app.a run share one.
    ASSERT_EQ(f.model->boxpairs().size(), 4);
    enter();
    const double x20 = xOf(at(20));
    struct Case {
        std::string name;
        double x;
        int expected;   // -1: no preview
    };
    // Inside a run the nearest shot wins, with a tie going to the later one. In a gap a shot must
    // be within 10 of the pointer in x, so 9.5 shows a preview and 10.5 does not. At or left of
    // the plot's edge at 30 nothing shows.
    const std::vector<Case> cases{
        {"inside the run, halfway: the later shot", (xOf(at(10)) + xOf(at(12))) / 2, 2},
        {"inside the run, nearer the first", xOf(at(10)) + 5, 1},
        {"in a gap, 9.5 from a shot", x20 + 9.5, 3},
        {"in a gap, 10.5 from a shot", x20 + 10.5, -1},
        {"in a gap, on a shot", x20, 3},
        {"left of the plot", 20, -1},
        {"on the plot's left edge", 30, -1},
    };
    for (const Case& c : cases) {
        moveTo(c.x);
        const HoverState& hover = strip->hoverState();
        EXPECT_EQ(hover.index, c.expected) << c.name;
        EXPECT_EQ(hover.hasImage(), c.expected >= 0) << c.name;
        if (c.expected >= 0) {
            EXPECT_EQ(hover.path, paths[c.expected]) << c.name;
            EXPECT_EQ(hover.image.size(), QSize(160, 90)) << "never enlarged: " << c.name;
            EXPECT_TRUE(strip->hoverPreview()->isVisible()) << c.name;
        } else if (strip->hoverPreview()) {
            EXPECT_FALSE(strip->hoverPreview()->isVisible()) << c.name;
        }
    }

    // Leaving clears; so does a press.
    moveTo(x20);
    ASSERT_TRUE(strip->hoverState().hasImage());
    // Leaving the strip clears the hover at once.
    strip->setMouseOnTop(false);
    EXPECT_EQ(strip->hoverState().index, -1);
    enter();
    moveTo(x20);
    ASSERT_TRUE(strip->hoverState().hasImage());
    press(Qt::LeftButton, QPointF(x20, 50));
    EXPECT_EQ(strip->hoverState().index, -1);

    // A file that cannot be read gives no preview.
    QFile::remove(paths[4]);
    // Opening WriteOnly recreates the file empty, so no picture can be decoded from it.
    QFile(paths[4]).open(QIODevice::WriteOnly);
    moveTo(xOf(at(40)));
    EXPECT_EQ(strip->hoverState().index, -1);
}

TEST_F(TimelineView2Test, TheMarkerMovesWithThePreviewOnceItsPictureIsReady)
{
    showDay({5, 10, 20, 40});
    enter();
    // Sends a move without waiting for the decode, so the test can see the state in between.
    auto moveWithoutWaiting = [&](double x) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 50), strip->mapToGlobal(QPointF(x, 50)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(strip.get(), &event);
    };
    // Before the first picture: no marker either.
    moveWithoutWaiting(xOf(at(10)));
    // The hover index waits for the picture, so nothing is marked yet.
    EXPECT_EQ(strip->hoverState().index, -1);
    strip->waitForThumbnail();
    ASSERT_EQ(strip->hoverState().index, 1);
    const QImage first = strip->hoverState().image;

    // On to the next shot: marker and picture stay together on the one shown until the new
    // picture is there, then move together.
    moveWithoutWaiting(xOf(at(20)));
    // Still on shot 1, with its picture, while shot 2's picture is being decoded.
    EXPECT_EQ(strip->hoverState().index, 1);
    EXPECT_EQ(strip->hoverState().path, paths[1]);
    EXPECT_EQ(strip->hoverState().image, first);
    strip->waitForThumbnail();
    EXPECT_EQ(strip->hoverState().index, 2);
    EXPECT_EQ(strip->hoverState().path, paths[2]);
    EXPECT_NE(strip->hoverState().image, first);

    // Away and straight back: the picture decoded meanwhile for the other shot is dropped.
    moveWithoutWaiting(xOf(at(40)));
    moveWithoutWaiting(xOf(at(20)));
    strip->waitForThumbnail();
    EXPECT_EQ(strip->hoverState().index, 2);
    EXPECT_EQ(strip->hoverState().path, paths[2]);
}

TEST_F(TimelineView2Test, NoteLabelsNeverCoverEachOtherOrAnHourLabel)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    // A day from 09:00 to about 18:00 with notes close together in the afternoon.
    showDay({0, 60, 120, 180, 240, 300, 360, 420, 480, 530});
    const QStringList texts{"Call with the design team about the launch", "Lunch", "Review the quarterly figures"};
    f.notes->addNote(texts[0], at(5 * 60 + 1));
    f.notes->addNote(texts[1], at(5 * 60 + 20));
    f.notes->addNote(texts[2], at(5 * 60 + 25));
    f.notes->addNote("Morning", at(30));
    f.notes->addNote("Right at the end of the day", at(530));
    // Reloaded so the model picks up the notes just added.
    f.model->loadAndSortImages(true);
    ASSERT_EQ(f.model->notes().size(), 5);

    // The narrower strip crowds the same labels more.
    for (const int width : {1200, 700}) {
        strip->resize(width, 120);
        const QList<TimelineView2::NoteLabel> labels = strip->noteLabels();
        ASSERT_EQ(labels.size(), 5) << width;
        const QList<QRectF> hours = strip->tickLabelRects();
        // Ten hour labels; five notes, each at most kMaxNoteLabelWidth wide, hide a few of them.
        EXPECT_GE(hours.size(), width > 1000 ? 5 : 3) << "labels hide too many hours at " << width;
        QList<QRectF> drawn;
        for (const TimelineView2::NoteLabel& label : labels) {
            // An empty box means the label was left undrawn; only drawn labels must keep apart.
            if (label.box.isEmpty())
                continue;
            for (const QRectF& other : drawn)
                EXPECT_FALSE(label.box.intersects(other)) << label.fullText.toStdString() << " at " << width;
            for (const QRectF& hour : hours)
                EXPECT_FALSE(label.box.intersects(hour)) << label.fullText.toStdString() << " at " << width;
            // Converted from the integer rect to compare with the floating-point box.
            EXPECT_TRUE(QRectF(strip->rect()).contains(label.box)) << "cut off at the strip's edge: " << label.fullText.toStdString();
            drawn << label.box;
            // The text shown is the note's own, its start and an ellipsis, or (no room) the mark alone.
            if (!label.shownText.isEmpty() && label.shownText != label.fullText) {
                EXPECT_TRUE(label.shownText.endsWith(QChar(0x2026))) << label.shownText.toStdString();
                EXPECT_TRUE(label.fullText.startsWith(label.shownText.chopped(1))) << label.shownText.toStdString();
            }
        }
        // The morning note is added fourth but comes first, so labels come in time order; it has
        // room, so it keeps its whole text.
        EXPECT_EQ(labels.first().shownText, "Morning") << "a label with room keeps its whole text";
        for (const TimelineView2::NoteLabel& label : labels)
            EXPECT_LE(label.box.width(), TimelineView2::kMaxNoteLabelWidth + 8) << label.fullText.toStdString();
        // Every note's whole text is one hover away, over its bar.
        for (const TimelineView2::NoteLabel& label : labels)
            EXPECT_EQ(strip->noteToolTip(QPointF(label.x + 1, 40)), label.fullText) << width;
    }

    // The strip paints the same labels: a grab shows a note box where the layout puts it.
    strip->resize(1200, 120);
    const QImage image = strip->grab().toImage();
    const TimelineView2::NoteLabel morning = strip->noteLabels().first();
    // A point just inside the box's left edge, on its middle row, must be darker than the grey.
    EXPECT_LT(brightness(pixel(image, morning.box.left() + 2, morning.box.center().y())), brightness(kBackground))
        << "the dark box under the label";
}

TEST_F(TimelineView2Test, ThePreviewStaysInsideTheStripAboveIt)
{
    const QSize thumbnail(400, 225);   // 200 high: 355.6 wide
    for (double anchor : {160.0, 600.0, 1040.0}) {
        // frameInStrip needs no widget: it places the scaled frame for a given anchor x in a strip
        // of the given width.
        const QRectF frame = HoverPreview::frameInStrip(thumbnail, anchor, 1200);
        EXPECT_GE(frame.left(), 0) << anchor;
        // The right edge stays 20 short of the width; 1e-9 absorbs rounding.
        EXPECT_LE(frame.right(), 1200 - 20 + 1e-9) << anchor;
        // A negative y puts the frame above the strip's top.
        EXPECT_DOUBLE_EQ(frame.bottom(), -10) << "ends 10 above the strip";
        EXPECT_DOUBLE_EQ(frame.height(), 200);
    }
    showDay({5, 10, 12, 20, 40}, {10, 12});
    enter();
    moveTo(xOf(at(5)));
    // Minute 5 lies near the left, so the anchor is pushed in to 160; near the right it is held at
    // 1040 or less.
    EXPECT_EQ(strip->hoverLocation().x(), 160) << "anchor kept 160 from the sides";
    moveTo(xOf(at(40)));
    EXPECT_LE(strip->hoverLocation().x(), 1200 - 160);
}

TEST_F(TimelineView2Test, ARightPressAndTheMenuItemSaveANoteThatShowsAgain)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    showDay({10, 70, 130, 520});
    // The axis start in epoch seconds, which x 30 maps to.
    const double start = f.model->timelineStartTimestamp();

    // At the plot's left edge: the axis start, left of the first shot.
    LogCapture logs;
    press(Qt::RightButton, QPointF(30, 50));
    // Equality with start shows that x 30 gives the axis start, not the time of the first shot.
    ASSERT_EQ(strip->noteToAddLocationTssss(), start);
    EXPECT_EQ(logs.withPrefix("[TimelineView2] --- rightMouseDownLocation: ").size(), 1);
    std::unique_ptr<QMenu> menu(strip->makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* add = menu->actions()[0];
    EXPECT_EQ(add->text(), "Add Note");
    ASSERT_TRUE(add->isEnabled());
    // Triggering the action opens the popover and sets noteToAddLocationBoool.
    add->trigger();
    EXPECT_TRUE(strip->noteToAddLocationBoool());
    EXPECT_TRUE(strip->addNotePopover()->isPresented());

    // Empty text: nothing happens.
    strip->saveNote();
    EXPECT_TRUE(strip->addNotePopover()->isPresented());
    EXPECT_TRUE(f.model->notes().isEmpty());

    // The padding spaces are kept: the stored note below still has them.
    strip->setProfileText("  stand-up  ");
    strip->saveNote();
    // Written off the window's thread: the popover closes once the note is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip->addNotePopover()->isPresented(); }, 5000));
    EXPECT_FALSE(strip->noteToAddLocationBoool());
    EXPECT_FALSE(strip->addNotePopover()->isPresented());
    EXPECT_FALSE(strip->noteToAddLocationTssss());
    EXPECT_EQ(strip->profileText(), "");
    // The note is shown once the model's background reload has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    ASSERT_EQ(f.model->notes().size(), 1) << "shown after the reload though it lies before the first shot";
    EXPECT_EQ(f.model->notes()[0].ts, start);
    EXPECT_EQ(f.model->notes()[0].note, "  stand-up  ");
    EXPECT_TRUE(logs.contains("[Tracker] ✉️: note_added - nil"));

    // With notes off there is no item and no pending time.
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, false);
    // With notes off, a right press records no time and the menu offers nothing.
    press(Qt::RightButton, QPointF(600, 50));
    EXPECT_FALSE(strip->noteToAddLocationTssss());
    std::unique_ptr<QMenu> off(strip->makeContextMenu(nullptr));
    EXPECT_TRUE(off->actions().isEmpty());
}

// Another program holds the notes' write lock: saving does not freeze the window, and the
// note goes in, and shows, once the lock goes.
TEST_F(TimelineView2Test, SavingANoteWhileAnotherProgramHoldsTheStoreKeepsTheWindowResponsive)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    showDay({10, 70, 130, 520});
    press(Qt::RightButton, QPointF(300, 50));
    strip->beginAddNote();
    strip->setProfileText("while locked");
    f.notes->notesBetween(0, 0);   // the store's file is there
    {
        // A second connection to the same file; BEGIN IMMEDIATE takes the write lock and holds it
        // until the ROLLBACK.
        SQLite::Database other(DataFolder::databasePath(DataFolder::kNotesDatabase).toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        QElapsedTimer took;
        took.start();
        strip->saveNote();
        strip->saveNote();   // a second press while it waits adds nothing more
        // This thread holds the lock: waiting for it would last the store's busy timeout.
        EXPECT_LT(took.elapsed(), StoreConnection::kBusyTimeoutMs / 2) << "the window waited for the lock";
        // Gives the background write time to try and keep waiting; the popover and the text must
        // still be there afterwards.
        QTest::qWait(300);
        EXPECT_TRUE(strip->addNotePopover()->isPresented()) << "not announced before it is stored";
        EXPECT_EQ(strip->profileText(), "while locked");
        // Releasing the lock lets the waiting write finish; finding only one note afterwards shows
        // the second save added nothing.
        other.exec("ROLLBACK");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip->addNotePopover()->isPresented(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 10000));
    ASSERT_EQ(f.model->notes().size(), 1);
    EXPECT_EQ(f.model->notes()[0].note, "while locked");
}

TEST_F(TimelineView2Test, NoNoteIsPlacedOnAnEmptyDayOrAtAPositionThatIsNoNumber)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    showDay({});
    // An empty day has no axis, so a right press records no time.
    press(Qt::RightButton, QPointF(600, 50));
    EXPECT_FALSE(strip->noteToAddLocationTssss()) << "an empty day has no axis";
    std::unique_ptr<QMenu> menu(strip->makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    // The item is there but disabled, with no time to place a note at.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    strip->setProfileText("lost");
    strip->saveNote();
    // Searching the whole qint64 range finds no note, so saveNote stored nothing.
    EXPECT_TRUE(f.notes->notesBetween(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()).isEmpty());

    LogCapture logs;
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // An infinite or NaN x must not become a time; each is refused with a logged warning.
        strip->handleRightPress(QPointF(bad, 0));
        EXPECT_FALSE(strip->noteToAddLocationTssss());
    }
    EXPECT_EQ(logs.count("[TimelineView2] ⚠️ Prevented -inf crash"), 2);
}

TEST_F(TimelineView2Test, ANoteTheStoreDidNotKeepIsNotReportedAsAdded)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    showDay({10, 70});
    {
        SQLite::Database db((rootPath() + "/notes.sqlite").toStdString(), SQLite::OPEN_READWRITE);
        // Dropping the table makes the next insert fail.
        db.exec("DROP TABLE notes");
    }
    press(Qt::RightButton, QPointF(600, 50));
    strip->beginAddNote();
    strip->setProfileText("kept for another try");
    LogCapture logs;
    strip->saveNote();
    // A failed store sends no note_added, and the popover, the text and the pending time all stay
    // for another try.
    EXPECT_FALSE(logs.contains("[Tracker] ✉️: note_added - nil"));
    EXPECT_TRUE(strip->addNotePopover()->isPresented());
    EXPECT_EQ(strip->profileText(), "kept for another try");
    EXPECT_TRUE(strip->noteToAddLocationTssss());
}

TEST_F(TimelineView2Test, ARunListedEndBeforeStartStillDrawsBetweenItsEnds)
{
    // A clock stepped back: the shot of 09:49 comes in after the one of 09:50.
    const qint64 late = at(50), early = at(49);
    showDay({10});
    // appendImage adds to the end without sorting, so the list reads 09:10, 09:50, 09:49.
    f.model->appendImage(DayFolderBuilder::writeShot(late), late, QString("app.a"));
    f.model->appendImage(DayFolderBuilder::writeShot(early), early, QString("app.a"));
    // The run's start is the later time, so its ends come reversed.
    ASSERT_EQ(f.model->boxpairs().last().start, late);
    ASSERT_EQ(f.model->boxpairs().last().end, early);
    ASSERT_EQ(f.model->timestamps(), (QList<qint64>{at(10), late, early}));
    const QImage image = strip->grab().toImage();
    // The early shot sits to the left, so the run must be drawn from early to late whatever the
    // order.
    const double left = xOf(early), right = xOf(late);
    ASSERT_GT(right - left, 1.5);
    const QColor middle = pixel(image, (left + right) / 2, 50);
    // The midpoint must be filled in red rather than left as band grey.
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    // The nearest-shot search does not assume order.
    EXPECT_EQ(strip->imageIndex(left), 2);
}

TEST_F(TimelineView2Test, TheMainScreenHoldsTheStripInItsBottomPanel)
{
    f.writeShots(f.today(), {10, 20});
    f.start();
    auto view = f.makeView();
    view->resize(1200, 700);
    view->show();
    QCoreApplication::processEvents();
    // The strip the main screen places itself, not this fixture's own strip.
    TimelineView2* placed = view->mainScreen()->timelineStrip();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->height(), 120);
    // The panel's padding is taken off both sides.
    EXPECT_EQ(placed->width(), 1200 - 2 * MainScreen::kPanelPadding);
    Settings::shared().setValue(SettingsKey::showDebugInfoTimeline, true);
    // The debug setting raises the height to 300 at once, with no event processing in between.
    EXPECT_EQ(placed->height(), 300);
}

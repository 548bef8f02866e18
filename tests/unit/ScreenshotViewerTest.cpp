#include "timeline/ImageZoomView.h"
#include "ui/ScaledImageReader.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// An image as the decoder delivers it: shown size, tagged with its file's size.
QImage decoded(QSize shown, QSize source, QColor colour = Qt::darkGray)
{
    QImage image(shown, QImage::Format_RGB32);
    image.fill(colour);
    ScaledImageReader::setSourceSize(image, source);
    return image;
}

class ScreenshotViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer = std::make_unique<ScreenshotViewer>();
        // 800 x 450 above the bottom inset: a 16:9 image fills it exactly.
        viewer->resize(800, 450 + ScreenshotViewer::kBottomInset);
        viewer->setImage(decoded(QSize(800, 450), QSize(1920, 1080)));
        viewer->show();
        QCoreApplication::processEvents();
    }

    // Where in the image (fractions) a widget point lies.
    QPointF imagePoint(const QPointF& p) const
    {
        const QRectF r = viewer->imageRect();
        return QPointF((p.x() - r.x()) / r.width(), (p.y() - r.y()) / r.height());
    }

    void wheel(QPoint angleDelta, QPoint pixelDelta = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF at = QPointF(400, 225))
    {
        QWheelEvent event(at, viewer->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers, phase, false);
        QApplication::sendEvent(viewer.get(), &event);
    }

    void gesture(Qt::NativeGestureType type, double value, QPointF at)
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, viewer->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(viewer.get(), &event);
    }

    std::unique_ptr<ScreenshotViewer> viewer;
};
}

TEST_F(ScreenshotViewerTest, FitsAboveTheBottomInsetAndStartsUnzoomed)
{
    EXPECT_EQ(viewer->contentRect(), QRectF(0, 0, 800, 450));
    EXPECT_EQ(viewer->fittedImageRect(), QRectF(0, 0, 800, 450));
    viewer->resize(1000, 450 + ScreenshotViewer::kBottomInset);
    EXPECT_EQ(viewer->fittedImageRect(), QRectF(100, 0, 800, 450)) << "centred, aspect of the file";
    EXPECT_EQ(viewer->currentScale(), 1.0);
    EXPECT_EQ(viewer->currentOffset(), QPointF());
}

TEST_F(ScreenshotViewerTest, ZoomKeepsThePointUnderThePointerAndStaysWithinOneToEight)
{
    struct Step {
        double delta;
        QPointF at;
    };
    const std::vector<Step> steps{{0.5, {100, 80}}, {1.0, {700, 400}}, {2.5, {400, 225}}, {-0.7, {10, 440}}, {3.0, {650, 30}}};
    for (const Step& s : steps) {
        const QPointF before = imagePoint(s.at);
        const double expected = std::clamp(viewer->currentScale() + s.delta, 1.0, 8.0);
        viewer->zoom(s.delta, s.at);
        EXPECT_DOUBLE_EQ(viewer->currentScale(), expected);
        const QRectF r = viewer->imageRect();
        const QPointF after(r.x() + before.x() * r.width(), r.y() + before.y() * r.height());
        EXPECT_NEAR(after.x(), s.at.x(), 0.5) << s.delta;
        EXPECT_NEAR(after.y(), s.at.y(), 0.5) << s.delta;
    }

    // At 8 a zoom in, and at 1 a zoom out, change nothing and write nothing back.
    viewer->zoom(100, QPointF(400, 225));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->scale(), 8.0);
    QSignalSpy writes(viewer.get(), &ScreenshotViewer::zoomStateChanged);
    viewer->zoom(0.5, QPointF(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 0);

    // Back to 1: centred again, wherever the pointer is.
    viewer->zoom(-100, QPointF(10, 10));
    EXPECT_EQ(viewer->currentScale(), 1.0);
    EXPECT_EQ(viewer->currentOffset(), QPointF());
    QCoreApplication::processEvents();
    writes.clear();
    viewer->zoom(-0.5, QPointF(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(ScreenshotViewerTest, WheelTouchpadAndPinchFollowTheirOwnRules)
{
    struct Case {
        std::string name;
        double from;
        QPoint angle, pixel;
        Qt::ScrollPhase phase;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    const std::vector<Case> cases{
        // The wheel's delta (positive: away from the user, scrolling not reversed) with +0.1
        // per notch, +0.01 per precise pixel, +0.01 per touchpad pixel with the modifier: moving
        // away zooms in, as in the desktop's image viewers.
        {"a notch away zooms in", 1.0, {0, 120}, {}, Qt::NoScrollPhase, Qt::NoModifier, 1.1},
        {"a notch towards at 1 does nothing", 1.0, {0, -120}, {}, Qt::NoScrollPhase, Qt::NoModifier, 1.0},
        {"a notch towards zooms out", 1.5, {0, -120}, {}, Qt::NoScrollPhase, Qt::NoModifier, 1.4},
        {"a half notch away, of a fine wheel", 1.0, {0, 60}, {}, Qt::NoScrollPhase, Qt::NoModifier, 1.05},
        {"no vertical delta does nothing", 1.5, {120, 0}, {}, Qt::NoScrollPhase, Qt::NoModifier, 1.5},
        {"touchpad pan at 1 does nothing", 1.0, {0, 40}, {0, 40}, Qt::ScrollUpdate, Qt::NoModifier, 1.0},
        {"touchpad away with Ctrl zooms in +0.01 per pixel", 1.0, {0, 40}, {0, 40}, Qt::ScrollUpdate, Qt::ControlModifier, 1.4},
        {"touchpad towards with Ctrl zooms out", 1.5, {0, -20}, {0, -20}, Qt::ScrollUpdate, Qt::ControlModifier, 1.3},
        {"precise without phase, away: +0.01 per pixel", 1.0, {0, 0}, {0, 30}, Qt::NoScrollPhase, Qt::NoModifier, 1.3},
        {"precise without phase, towards, at 1", 1.0, {0, 0}, {0, -30}, Qt::NoScrollPhase, Qt::NoModifier, 1.0},
        {"at most 8", 7.95, {0, 120}, {}, Qt::NoScrollPhase, Qt::NoModifier, 8.0},
    };
    for (const Case& c : cases) {
        viewer->setZoomState(c.from, QPointF());
        wheel(c.angle, c.pixel, c.phase, c.modifiers);
        EXPECT_NEAR(viewer->currentScale(), c.expected, 1e-9) << c.name;
        if (c.from == 1.0 && c.expected == 1.0)
            EXPECT_EQ(viewer->currentOffset(), QPointF()) << c.name;
    }
    // Two notches away: 1.2, written back on the next turn only.
    viewer->setZoomState(1.0, QPointF());
    QCoreApplication::processEvents();
    wheel({0, 120});
    wheel({0, 120});
    EXPECT_NEAR(viewer->currentScale(), 1.2, 1e-9);
    EXPECT_EQ(viewer->scale(), 1.0);
    QCoreApplication::processEvents();
    EXPECT_NEAR(viewer->scale(), 1.2, 1e-9);

    // Zoomed, the touchpad pans.
    const QPointF offset = viewer->currentOffset();
    wheel({0, 0}, {12, -7}, Qt::ScrollUpdate);
    EXPECT_EQ(viewer->currentOffset(), offset + QPointF(12, -7));

    // A pinch: half of each step's growth, scaled by the zoom; outside values wait for its end.
    viewer->setZoomState(1.0, QPointF());
    gesture(Qt::BeginNativeGesture, 0, QPointF(200, 100));
    gesture(Qt::ZoomNativeGesture, 0.4, QPointF(200, 100));
    EXPECT_NEAR(viewer->currentScale(), 1.2, 1e-9);
    EXPECT_TRUE(viewer->isPinching());
    viewer->setZoomState(3.0, QPointF());
    EXPECT_NEAR(viewer->currentScale(), 1.2, 1e-9) << "ignored while pinching";
    gesture(Qt::EndNativeGesture, 0, QPointF(200, 100));
    EXPECT_FALSE(viewer->isPinching());
}

TEST_F(ScreenshotViewerTest, DragPansAndDoubleClickTogglesWithTheClickedPointFixed)
{
    QTest::mousePress(viewer.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(viewer.get(), QPoint(130, 90));
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, {}, QPoint(130, 90));
    EXPECT_EQ(viewer->currentOffset(), QPointF(30, -10)) << "a drag moves the image also at 1";

    viewer->setZoomState(1.0, QPointF());
    const QPointF click(600, 120);
    const QPointF before = imagePoint(click);
    viewer->toggleZoom(click);
    EXPECT_EQ(viewer->currentScale(), 2.0);
    auto* animation = viewer->findChild<QVariantAnimation*>();
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Stopped; }, 30000));
    const QRectF r = viewer->imageRect();
    EXPECT_NEAR(r.x() + before.x() * r.width(), click.x(), 0.5);
    EXPECT_NEAR(r.y() + before.y() * r.height(), click.y(), 0.5);

    viewer->setZoomState(1.5, QPointF(20, 20));
    viewer->toggleZoom(QPointF(10, 10));
    EXPECT_EQ(viewer->currentScale(), 1.0);
    EXPECT_EQ(viewer->currentOffset(), QPointF());
}

TEST_F(ScreenshotViewerTest, OutsideValuesAreTakenOnlyBeyondTheThresholds)
{
    viewer->setZoomState(1.005, QPointF(0.5, -0.9));
    EXPECT_EQ(viewer->currentScale(), 1.0);
    EXPECT_EQ(viewer->currentOffset(), QPointF());
    viewer->setZoomState(1.02, QPointF());
    EXPECT_EQ(viewer->currentScale(), 1.02);
    viewer->setZoomState(1.02, QPointF(0, 1.5));
    EXPECT_EQ(viewer->currentOffset(), QPointF(0, 1.5));
}

TEST_F(ScreenshotViewerTest, AnImageOfTheSameSizeKeepsTheZoomAnotherSizeResetsIt)
{
    viewer->zoom(1.0, QPointF(100, 100));
    QCoreApplication::processEvents();
    const QPointF offset = viewer->currentOffset();
    // Decoded at another shown size, same file size: kept.
    viewer->setImage(decoded(QSize(1600, 900), QSize(1920, 1080), Qt::red));
    EXPECT_EQ(viewer->currentScale(), 2.0);
    EXPECT_EQ(viewer->currentOffset(), offset);
    // Same shown size, another file size: reset.
    viewer->setImage(decoded(QSize(800, 450), QSize(1280, 720)));
    EXPECT_EQ(viewer->currentScale(), 1.0);
    EXPECT_EQ(viewer->currentOffset(), QPointF());
    EXPECT_EQ(viewer->scale(), 1.0);
}

TEST_F(ScreenshotViewerTest, BoxesCountFromTheLowerLeftWithAnOutsetOfTwo)
{
    viewer->setOverlays({{0.0, 0.0, 0.5, 0.25}});
    const QRectF box = viewer->overlayRect({0.0, 0.0, 0.5, 0.25});
    EXPECT_EQ(box, QRectF(-2, 450 - 112.5 - 2, 404, 116.5));
    viewer->setOverlays({{0.75, 0.75, 0.25, 0.25}});
    EXPECT_EQ(viewer->overlayRect({0.75, 0.75, 0.25, 0.25}), QRectF(600 - 2, -2, 204, 116.5)) << "top right";

    // Drawn yellow at half opacity over the image, and following the zoom.
    viewer->setImage(decoded(QSize(800, 450), QSize(1920, 1080), Qt::black));
    viewer->setOverlays({{0.0, 0.0, 0.5, 0.25}});
    QImage shot = viewer->grab().toImage();
    const QColor inside = shot.pixelColor(100, 400);
    EXPECT_GT(inside.red(), 100);
    EXPECT_GT(inside.green(), 100);
    EXPECT_LT(inside.blue(), 30);
    EXPECT_LT(inside.red(), 160) << "half opacity";
    EXPECT_EQ(shot.pixelColor(100, 200), QColor(Qt::black));
    viewer->zoom(1.0, QPointF(0, 450));
    const QRectF zoomed = viewer->overlayRect({0.0, 0.0, 0.5, 0.25});
    EXPECT_NEAR(zoomed.width(), 804, 1e-9);

    // An empty list draws none.
    viewer->setOverlays({});
    viewer->setZoomState(1.0, QPointF());
    shot = viewer->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 400), QColor(Qt::black));
}

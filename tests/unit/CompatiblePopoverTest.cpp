/*
 * Checks CompatiblePopover in two ways. Its static placement function gets fixed rectangles and
 * must return the expected top-left points. A real popover over a shown window is then opened and
 * closed while a spy records each presentedChanged value.
 */
#include "ui/CompatiblePopover.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(CompatiblePopoverTest, OpensOnTheSideItsArrowEdgeFacesAndStaysOnScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QRect anchor(400, 300, 100, 30);
    const QSize size(200, 100);
    // Each case names the arrow edge, and the popover sits on the far side of the anchor. For
    // TopEdge, the 200-wide popover is centred on the anchor, so x is 450 - 100 = 350, and y is
    // the anchor's bottom (330) plus kGap. The last two cases would spill off the screen and are
    // pulled back inside it: centring on x 970 gives 870, which becomes 1000 - 200 = 800.
    const struct {
        Qt::Edge edge;
        QRect anchor;
        QPoint topLeft;
    } cases[] = {
        {Qt::TopEdge, anchor, {350, 330 + CompatiblePopover::kGap}},
        {Qt::BottomEdge, anchor, {350, 300 - CompatiblePopover::kGap - 100}},
        {Qt::LeftEdge, anchor, {500 + CompatiblePopover::kGap, 265}},
        {Qt::RightEdge, anchor, {400 - CompatiblePopover::kGap - 200, 265}},
        {Qt::BottomEdge, QRect(950, 20, 40, 30), {800, 0}},
        {Qt::TopEdge, QRect(0, 780, 40, 20), {0, 700}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompatiblePopover::placement(c.anchor, size, c.edge, screen), c.topLeft) << int(c.edge);
}

TEST(CompatiblePopoverTest, DefaultsToTheTopEdgeAndClosingClearsTheFlag)
{
    QWidget window;
    window.resize(400, 300);
    auto* source = new QLabel("source", &window);
    source->setGeometry(100, 100, 80, 30);
    window.show();

    CompatiblePopover popover(source, new QLabel("content"));
    EXPECT_EQ(popover.arrowEdge(), Qt::TopEdge);
    QSignalSpy changes(&popover, &CompatiblePopover::presentedChanged);
    popover.setPresented(true);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(popover.isPresented());
    // With the default TopEdge, the popover opens below the source, so its global y is at least
    // the source's bottom.
    EXPECT_GE(popover.y(), source->mapToGlobal(QPoint(0, source->height())).y()) << "below the source";

    // A click outside a popup closes it (what the window system does for Qt::Popup).
    popover.close();
    EXPECT_FALSE(popover.isPresented());
    // There must be exactly two emissions, true on opening and then false on closing.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

/*
 * Checks which colours DominantColorAnalyzer picks as background, primary, secondary and detail on
 * drawn icons. It also checks how transparency and near-duplicate colours are treated, and that
 * downscaling and tie-breaking give the same answer every time. Images come from stripes, which
 * paints weighted bands inside an opaque frame. near compares a result with the expected colour
 * channel by channel.
 */
#include "capture/DominantColorAnalyzer.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {
// A square icon: an opaque frame of `background` around areas of the given colours, each
// area's share of the inside given by its weight.
QImage stripes(int size, QColor background, const std::vector<std::pair<QColor, int>>& areas)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // The frame is a tenth of the side on each edge, so the background fills the border ring. For
    // size 120 the inset is 12 and the bands share 96 rows.
    const int inset = size / 10;
    int total = 0;
    for (const auto& a : areas)
        total += a.second;
    int y = inset;
    for (const auto& [color, weight] : areas) {
        // Integer division can leave rows at the bottom unpainted, and those show the background.
        // With weights 5, 3 and 2 over 96 rows the bands get 48, 28 and 19 rows, one row short.
        const int h = (size - 2 * inset) * weight / total;
        painter.fillRect(inset, y, size - 2 * inset, h, color);
        y += h;
    }
    return image;
}

// Alpha is not compared, and an absent colour never matches.
bool near(const std::optional<QColor>& actual, const QColor& expected, int tolerance = 8)
{
    return actual && std::abs(actual->red() - expected.red()) <= tolerance && std::abs(actual->green() - expected.green()) <= tolerance
        && std::abs(actual->blue() - expected.blue()) <= tolerance;
}
}

TEST(DominantColorAnalyzerTest, RolesFollowFrequencyAwayFromTheBackground)
{
    const QColor white(250, 250, 250), red(220, 30, 30), blue(20, 40, 200), green(30, 180, 60);
    const auto colors = DominantColorAnalyzer::analyze(stripes(120, white, {{red, 5}, {blue, 3}, {green, 2}}));
    ASSERT_TRUE(colors);
    EXPECT_TRUE(near(colors->background, white));
    EXPECT_TRUE(near(colors->primary, red));
    EXPECT_TRUE(near(colors->secondary, blue));
    EXPECT_TRUE(near(colors->detail, green));
}

TEST(DominantColorAnalyzerTest, ColoursTooCloseToChosenOnesAreSkipped)
{
    // almostOrange differs from orange by at most 10 per channel, so it is skipped. Teal then
    // becomes secondary, and no colour is left for detail.
    const QColor black(0, 0, 0), orange(240, 140, 0), almostOrange(235, 150, 10), teal(0, 150, 150);
    const auto colors = DominantColorAnalyzer::analyze(stripes(100, black, {{orange, 4}, {almostOrange, 3}, {teal, 2}}));
    ASSERT_TRUE(colors);
    EXPECT_TRUE(near(colors->primary, orange));
    EXPECT_TRUE(near(colors->secondary, teal)) << "the near-duplicate orange is not a second colour";
    EXPECT_FALSE(colors->detail);
}

TEST(DominantColorAnalyzerTest, TransparentSurroundingsAreNoBackground)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The temporary painter draws and is destroyed within this statement, before the image is
    // analyzed.
    QPainter(&image).fillRect(8, 8, 48, 48, QColor(200, 0, 200));
    const auto colors = DominantColorAnalyzer::analyze(image);
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors->background.alpha(), 0);
    EXPECT_TRUE(near(colors->primary, QColor(200, 0, 200)));
}

TEST(DominantColorAnalyzerTest, ShadedIconOnTransparencyStillHasAnOpaqueColour)
{
    // A round, shaded icon: its colours spread over so many shades that none alone reaches the
    // share of a role, and its see-through corners give no background to fall back on.
    QImage image(250, 250, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Red and green step with x and y across the 210-pixel square, so its colours spread over many
    // shades.
    for (int y = 20; y < 230; ++y) {
        for (int x = 20; x < 230; ++x)
            image.setPixelColor(x, y, QColor(40 + x * 4 / 5, 20 + y * 4 / 5, 160));
    }
    const auto colors = DominantColorAnalyzer::analyze(image);
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors->background.alpha(), 0);
    ASSERT_TRUE(colors->primary) << "an opaque image always has a colour";
    EXPECT_EQ(colors->primary->alpha(), 255);
}

TEST(DominantColorAnalyzerTest, OneColourOrNothingOpaque)
{
    QImage flat(30, 30, QImage::Format_RGB32);
    flat.fill(QColor(10, 120, 10));
    const auto single = DominantColorAnalyzer::analyze(flat);
    ASSERT_TRUE(single);
    EXPECT_TRUE(near(single->background, QColor(10, 120, 10)));
    // A uniform opaque image is all background, leaving every other role empty.
    EXPECT_FALSE(single->primary || single->secondary || single->detail);

    QImage clear(30, 30, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // An image with no opaque pixel gives no result at all, and so does a null image.
    EXPECT_FALSE(DominantColorAnalyzer::analyze(clear));
    EXPECT_FALSE(DominantColorAnalyzer::analyze(QImage()));
}

TEST(DominantColorAnalyzerTest, ScalesTheLongerSideTo250AndIsDeterministic)
{
    // The longer side becomes 250 and the shorter side keeps the ratio. For 16x48, 16 * 250 / 48
    // is 83.3, so the width is 83. A 2000x1 image keeps its single row.
    EXPECT_EQ(DominantColorAnalyzer::scaledForAnalysis(QImage(1000, 500, QImage::Format_RGB32)).size(), QSize(250, 125));
    EXPECT_EQ(DominantColorAnalyzer::scaledForAnalysis(QImage(16, 48, QImage::Format_RGB32)).size(), QSize(83, 250));
    EXPECT_EQ(DominantColorAnalyzer::scaledForAnalysis(QImage(2000, 1, QImage::Format_RGB32)).size(), QSize(250, 1));

    // Two colours of exactly equal share: the same one wins every time, and at every size.
    const QImage tie = stripes(200, Qt::white, {{QColor(200, 0, 0), 1}, {QColor(0, 0, 200), 1}});
    const auto a = DominantColorAnalyzer::analyze(tie);
    const auto b = DominantColorAnalyzer::analyze(tie);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->primary, b->primary);
    EXPECT_EQ(a->secondary, b->secondary);
    const auto small = DominantColorAnalyzer::analyze(tie.scaled(50, 50));
    ASSERT_TRUE(small);
    // The wider tolerance allows for the colour shifts that come from scaling the stripes down to
    // 50 pixels.
    EXPECT_TRUE(near(small->primary, *a->primary, 12));
}

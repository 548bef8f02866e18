// The images kept for the copies waiting to be recognised: each taken once, within bounds.

#include "capture/CopySources.h"

#include <gtest/gtest.h>

namespace {
// A grey image of `kilobytes` KiB whose pixels say which one it is.
QImage image(int kilobytes, int shade)
{
    QImage out(1024, kilobytes, QImage::Format_Grayscale8);
    out.fill(uint(shade));
    return out;
}

struct Clock {
    qint64 nowMs = 0;
    std::function<qint64()> function()
    {
        return [this] { return nowMs; };
    }
};
}

TEST(CopySourcesTest, EachSourceIsTakenOnceForItsOwnCopy)
{
    Clock clock;
    CopySources sources({qint64(1) << 20, 60'000}, clock.function());
    sources.keep(QStringLiteral("/d/1-tempuncompressed.jpeg"), image(4, 10), 1);
    sources.keep(QStringLiteral("/d/2-tempuncompressed.jpeg"), image(4, 20), 2);
    sources.keep(QStringLiteral("/d/3-tempuncompressed.jpeg"), QImage(), 3);
    EXPECT_EQ(sources.count(), 2) << "a null image is not kept";
    EXPECT_EQ(sources.byteCount(), 8 * 1024);

    const auto second = sources.take(QStringLiteral("/d/2-tempuncompressed.jpeg"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pixelColor(0, 0), QColor(20, 20, 20));
    EXPECT_FALSE(sources.take(QStringLiteral("/d/2-tempuncompressed.jpeg"))) << "taken already";
    EXPECT_FALSE(sources.take(QStringLiteral("/d/3-tempuncompressed.jpeg")));
    EXPECT_FALSE(sources.take(QStringLiteral("/elsewhere/1-tempuncompressed.jpeg"))) << "a moved copy has no source";
    EXPECT_EQ(sources.byteCount(), 4 * 1024);

    // A second capture in the same second writes the same copy again: its image wins, in
    // whichever order the two images arrive.
    sources.keep(QStringLiteral("/d/1-tempuncompressed.jpeg"), image(4, 30), 14);
    sources.keep(QStringLiteral("/d/1-tempuncompressed.jpeg"), image(4, 40), 13);
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(sources.take(QStringLiteral("/d/1-tempuncompressed.jpeg"))->pixelColor(0, 0), QColor(30, 30, 30));
    EXPECT_EQ(sources.byteCount(), 0);
}

TEST(CopySourcesTest, BoundsRefuseNewSourcesAndLetOldOnesGo)
{
    Clock clock;
    CopySources sources({10 * 1024, 120'000}, clock.function());
    sources.keep(QStringLiteral("a"), image(4, 1), 5);
    clock.nowMs = 50'000;
    sources.keep(QStringLiteral("b"), image(4, 2), 6);
    sources.keep(QStringLiteral("c"), image(4, 3), 7);
    EXPECT_EQ(sources.count(), 2) << "past the size, the newest is refused: the oldest are recognised next";
    EXPECT_FALSE(sources.take(QStringLiteral("c")));

    // A source nobody takes (its copy dropped from the backlog or removed) is let go with age.
    clock.nowMs = 120'001;
    sources.keep(QStringLiteral("d"), image(4, 4), 8);
    EXPECT_FALSE(sources.take(QStringLiteral("a")));
    EXPECT_TRUE(sources.take(QStringLiteral("b")));
    EXPECT_TRUE(sources.take(QStringLiteral("d")));
    sources.keep(QStringLiteral("e"), image(4, 5), 9);
    clock.nowMs = 240'002;
    EXPECT_FALSE(sources.take(QStringLiteral("e"))) << "expired at the look-up too";
    EXPECT_EQ(sources.byteCount(), 0);

    sources.keep(QStringLiteral("huge"), image(11, 6), 10);
    EXPECT_EQ(sources.count(), 0) << "larger than the whole bound";
}

TEST(CopySourcesTest, ImagesOnTheirWayShareTheBoundWithTheSources)
{
    Clock clock;
    CopySources sources({10 * 1024, 120'000}, clock.function());
    struct Step {
        const char* what;
        qint64 reserveBytes;
        bool isReserved;
        qint64 byteCountAfter;
    };
    const Step steps[] = {
        {"first whole image", 4 * 1024, true, 4 * 1024},
        {"second", 4 * 1024, true, 8 * 1024},
        {"past the bound: its copy is read from disk", 4 * 1024, false, 8 * 1024},
        {"what still fits", 2 * 1024, true, 10 * 1024},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(sources.reserve(step.reserveBytes), step.isReserved) << step.what;
        EXPECT_EQ(sources.byteCount(), step.byteCountAfter) << step.what;
    }

    // An image's compact form takes the place of its reservation.
    sources.keep(QStringLiteral("a"), image(1, 1), 1, 4 * 1024);
    EXPECT_EQ(sources.byteCount(), 7 * 1024);
    sources.keep(QStringLiteral("b"), QImage(), 2, 4 * 1024);
    EXPECT_EQ(sources.byteCount(), 3 * 1024) << "a null image still gives its room back";
    EXPECT_TRUE(sources.take(QStringLiteral("a")));
    sources.keep(QStringLiteral("c"), image(9, 3), 3, 2 * 1024);
    EXPECT_EQ(sources.count(), 1) << "the room a reservation gave back holds a source";
    EXPECT_FALSE(sources.reserve(2 * 1024));
}

TEST(CopySourcesTest, ALaterCaptureWithoutRoomLeavesItsCopyToTheDisk)
{
    // Two captures in one second write one copy; the later one's image found no room. Whichever
    // order the earlier image and the later capture's word arrive in, the copy has no source.
    Clock clock;
    for (const bool imageFirst : {true, false}) {
        CopySources sources({qint64(1) << 20, 60'000}, clock.function());
        const QString copy = QStringLiteral("/d/1-tempuncompressed.jpeg");
        if (imageFirst) {
            sources.keep(copy, image(4, 10), 1);
            sources.withhold(copy, 2);
        } else {
            sources.withhold(copy, 2);
            sources.keep(copy, image(4, 10), 1);
        }
        EXPECT_FALSE(sources.take(copy)) << imageFirst;
        EXPECT_EQ(sources.byteCount(), 0) << imageFirst;
        // A capture after that has its own image again.
        sources.keep(copy, image(4, 30), 3);
        EXPECT_EQ(sources.take(copy)->pixelColor(0, 0), QColor(30, 30, 30)) << imageFirst;
    }
}

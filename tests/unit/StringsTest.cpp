#include "ui/Strings.h"

#include <gtest/gtest.h>

TEST(StringsTest, KnownKeysReadTheirWordingAndUnknownKeysShowAsWritten)
{
    const struct {
        QString key;
        QString shown;
    } cases[] = {
        {"button.show.in.finder", "Show in Files"},
        {"Show in Finder", "Show in Files"},
        {"Launch with macOS", "Launch at Login"},
        {"button.settings", "Settings"},
        {"no.such.key", "no.such.key"},
        {"Allow", "Allow"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Strings::text(c.key), c.shown) << c.key.toStdString();
    EXPECT_FALSE(Strings::hasEntry("no.such.key"));
}

TEST(StringsTest, ArgumentsFillPlaceholdersInOrderAndAreNeverReadAsFormats)
{
    const struct {
        QString format;
        QList<Strings::Arg> args;
        QString filled;
    } cases[] = {
        {"%lld / %lld", {qint64(2), qint64(4)}, "2 / 4"},
        {"at %@ now", {QStringLiteral("/home/a %@ b %lld")}, "at /home/a %@ b %lld now"},
        {"%d%% done", {7}, "7% done"},
        {"%@ and %@", {QStringLiteral("one")}, "one and %@"},
        {"100% sure %s", {QStringLiteral("x")}, "100% sure %s"},
        {"%ld items", {qint64(-3)}, "-3 items"},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Strings::fill(c.format, c.args), c.filled) << c.format.toStdString();

    const QString subtitle = Strings::format("label.missing.directory.subtitle", {QStringLiteral("/media/usb/QuillotData")});
    EXPECT_TRUE(subtitle.contains("/media/usb/QuillotData"));
    EXPECT_FALSE(subtitle.contains("%@"));
}

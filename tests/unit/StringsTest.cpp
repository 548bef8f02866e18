/*
 * Checks the Strings lookups: `text` maps known keys, and some plain wordings, to what is shown,
 * and passes unknown keys through unchanged. `fill` puts arguments into placeholders in order and
 * never reads an argument as a format. `format` looks up a key, then fills it, taking the singular
 * wording when the count is exactly one.
 */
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
    // The empty key and unknown keys such as "Allow" come back exactly as written; only `hasEntry`
    // tells an unknown key from a known one.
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
    // "%%" gives one "%". A placeholder left without an argument stays as written ("one and %@").
    // "%s" and a trailing "%" are left alone, and text already put in is never scanned again.
    for (const auto& c : cases)
        EXPECT_EQ(Strings::fill(c.format, c.args), c.filled) << c.format.toStdString();

    // Looks the key up, then fills it: the path must appear and no "%@" may be left.
    const QString subtitle = Strings::format("label.missing.directory.subtitle", {QStringLiteral("/media/usb/QuillotData")});
    EXPECT_TRUE(subtitle.contains("/media/usb/QuillotData"));
    EXPECT_FALSE(subtitle.contains("%@"));
}

TEST(StringsTest, AWordingByCountTakesTheSingularForOne)
{
    const struct {
        QString key;
        qint64 count;
        QString shown;
    } cases[] = {
        {"label.older.than.x.days", 1, "1 day"},
        {"label.older.than.x.days", 2, "2 days"},
        {"label.older.than.x.days", 0, "0 days"},
        {"label.older.than.x.days", 9999, "9999 days"},
        {"label.delete.files.older.than.x.days", 1, "Delete older than 1 day"},
        {"label.delete.files.older.than.x.days", 14, "Delete older than 14 days"},
        {"label.x.seconds", 1, "1 second"},
        {"label.x.seconds", 60, "60 seconds"},
    };
    // Only a count of 1 takes the singular: 0 and 9999 read "days".
    for (const auto& c : cases)
        EXPECT_EQ(Strings::format(c.key, {c.count}), c.shown) << c.key.toStdString() << " " << c.count;
    // A text is no count: without one the plural stands.
    EXPECT_EQ(Strings::format("label.older.than.x.days", {QStringLiteral("1")}), "1 days");
    // `text` gives the format unfilled, placeholder and all.
    EXPECT_EQ(Strings::text("label.older.than.x.days"), "%lld days");
    EXPECT_TRUE(Strings::hasEntry("label.older.than.x.days"));
}

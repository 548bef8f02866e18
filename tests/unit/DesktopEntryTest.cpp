/*
 * Checks the desktop entry parser. Values are read only from the first [Desktop Entry] group,
 * picked by key and locale through the fallbacks the cases list, and unescaped. Booleans,
 * oversized or missing files and the messages locale each follow their own fixed rule. Every
 * lookup first parses text with DesktopEntry::parse, so parsing must succeed before any query is
 * made.
 */
#include "platform/linux/DesktopEntry.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {
// One lookup: the text to parse, the key and locale asked for, and the expected value, or nullopt
// when the key must read as absent.
struct ParseCase {
    const char* name;
    const char* text;
    const char* key;
    const char* locale;
    std::optional<QString> expected;
};
}

TEST(DesktopEntryTest, ValuesByKeyAndLocale)
{
    // One file covers most of the parser at once: a comment line, localized Name variants, spaces
    // and a CRLF around a value, escape sequences, a repeated key, malformed lines, and a second
    // group whose keys must not leak into the main one.
    const char* file = "# comment line\n"
                       "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Files\n"
                       "Name[de]=Dateien\n"
                       "Name[de_CH]=Dateie\n"
                       "Name[sr@latin]=Datoteke\n"
                       "Name[sr_RS@latin]=Fajlovi\n"
                       "Comment = spaced out  \r\n"
                       "Escaped=a\\sb\\nc\\td\\\\e\\q\n"
                       "Lead=\\s two\n"
                       "Name=Second name is ignored\n"
                       "not a key line\n"
                       "Bad Key=x\n"
                       "Exec=rm -rf /tmp/never-run %U\n"
                       "\n"
                       "[Desktop Action new]\n"
                       "Name=Action name\n"
                       "Icon=not-this\n";
    // The locale cases trace the fallback order. For sr_RS.UTF-8@latin the encoding is dropped and
    // Name[sr_RS@latin] wins. sr_BA@latin has no country match, so Name[sr@latin] comes next.
    // de_AT.UTF-8 falls to Name[de]. fr_FR and C fall to the plain Name.
    const std::vector<ParseCase> cases = {
        {"plain", file, "Name", "", QStringLiteral("Files")},
        {"exact language", file, "Name", "de", QStringLiteral("Dateien")},
        {"country falls to language", file, "Name", "de_AT.UTF-8", QStringLiteral("Dateien")},
        {"language and country", file, "Name", "de_CH.UTF-8", QStringLiteral("Dateie")},
        {"modifier with country", file, "Name", "sr_RS.UTF-8@latin", QStringLiteral("Fajlovi")},
        {"modifier without country match", file, "Name", "sr_BA@latin", QStringLiteral("Datoteke")},
        {"unknown language", file, "Name", "fr_FR.UTF-8", QStringLiteral("Files")},
        {"C locale", file, "Name", "C", QStringLiteral("Files")},
        {"spaces around = ignored, trailing kept", file, "Comment", "", QStringLiteral("spaced out  ")},
        {"escapes", file, "Escaped", "", QStringLiteral("a b\nc\td\\e\\q")},
        {"escaped leading space", file, "Lead", "", QStringLiteral("  two")},
        {"other groups ignored", file, "Icon", "", std::nullopt},
        {"invalid key ignored", file, "Bad Key", "", std::nullopt},
        {"absent", file, "GenericName", "de", std::nullopt},
    };
    // Each case parses the text again, so no lookup depends on another, and the case name tags any
    // failure.
    for (const ParseCase& c : cases) {
        const auto entry = DesktopEntry::parse(QByteArray(c.text));
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->localeString(QString::fromLatin1(c.key), QString::fromLatin1(c.locale)), c.expected) << c.name;
    }
}

TEST(DesktopEntryTest, EntriesWithoutTheGroupAreNotEntries)
{
    // Without a [Desktop Entry] group there is no entry at all: loose keys, a group with another
    // name and empty input all yield nothing.
    EXPECT_FALSE(DesktopEntry::parse("Name=Loose\nType=Application\n"));
    EXPECT_FALSE(DesktopEntry::parse("[KDE Desktop Entry]\nName=Old\n"));
    EXPECT_FALSE(DesktopEntry::parse(""));
    // Keys before the first group belong to no group.
    const auto entry = DesktopEntry::parse("Name=Before\n[Desktop Entry]\nType=Application\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), std::nullopt);
    // A second [Desktop Entry] group adds nothing to the first.
    const auto twice = DesktopEntry::parse("[Desktop Entry]\nName=One\n[Desktop Entry]\nName=Two\nIcon=x\n");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->string("Name"), QStringLiteral("One"));
    EXPECT_EQ(twice->string("Icon"), std::nullopt);
}

TEST(DesktopEntryTest, BooleansAreTrueOnlyWhenTheySaySo)
{
    // Only the exact lowercase word true counts, so True and 1 read as false, as does a key that
    // is missing.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nHidden=true\nNoDisplay=True\nTerminal=1\n");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->boolean("Hidden"));
    EXPECT_FALSE(entry->boolean("NoDisplay"));
    EXPECT_FALSE(entry->boolean("Terminal"));
    EXPECT_FALSE(entry->boolean("Missing"));
}

TEST(DesktopEntryTest, OversizedOrUnreadableFilesAreRefused)
{
    // QUILLOT_TEST_ROOT must name a writable directory, or the open below fails.
    const QString root = qEnvironmentVariable("QUILLOT_TEST_ROOT");
    const QString big = root + "/big.desktop";
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nName=Big\n");
    // The filler alone is kMaxFileBytes long, so the header pushes the file past the limit and
    // read must refuse it, just as it refuses a file that does not exist.
    f.write(QByteArray(DesktopEntry::kMaxFileBytes, '#'));
    f.close();
    EXPECT_FALSE(DesktopEntry::read(big));
    EXPECT_FALSE(DesktopEntry::read(root + "/missing.desktop"));
}

// The precedence is LC_ALL, then LC_MESSAGES, then LANG. LC_ALL=C reads as no locale, which gives
// an empty string, so lookups fall to the plain key.
TEST(DesktopEntryTest, MessagesLocaleFollowsThePosixOrder)
{
    qputenv("LANG", "fr_FR.UTF-8");
    qputenv("LC_MESSAGES", "de_DE.UTF-8");
    // LC_ALL is cleared first, so a value inherited from the environment running the tests cannot
    // hide LC_MESSAGES.
    qunsetenv("LC_ALL");
    EXPECT_EQ(DesktopEntry::messagesLocale(), "de_DE.UTF-8");
    qputenv("LC_ALL", "C");
    EXPECT_EQ(DesktopEntry::messagesLocale(), "");
    qputenv("LC_ALL", "pt_BR");
    EXPECT_EQ(DesktopEntry::messagesLocale(), "pt_BR");
}

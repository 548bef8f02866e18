/*
 * Tests the settings rows against a Settings store kept in a fresh file. OptionsView is a combo
 * box bound to a value, and SettingToggleRow and ToggleView are switches bound to a flag. Each
 * test drives the widget as a person would, or changes the store directly or through the file, and
 * checks that the other side follows and that the change callback fires once per real change.
 */
#include "core/Settings.h"
#include "ui/OptionsView.h"
#include "ui/SettingLabelColumn.h"
#include "ui/SettingToggleRow.h"
#include "ui/SwitchToggle.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {
QString freshSettingsPath()
{
    // Removing the folder first leaves no settings file from an earlier test, so every key starts
    // at its catalogue default.
    const QString folder = QDir::homePath() + "/rows";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder + "/settings.json";
}

QStringList titlesOf(const OptionsView& view)
{
    QStringList titles;
    for (int i = 0; i < view.menu()->count(); ++i)
        titles << view.menu()->itemText(i);
    return titles;
}
}

TEST(OptionsViewTest, EntryTitlesComeFromTheGivenTitlesElseFromTheValue)
{
    Settings settings(freshSettingsPath());
    struct Case {
        const char* name;
        QList<QVariant> options;
        QStringList titles;
        QStringList expected;
    };
    // Missing titles fall back to the value's own text, reals always show a decimal point, and
    // extra titles are dropped. Every case binds the same key, since only the titles are checked.
    const Case cases[] = {
        {"no titles", {QVariant(qint64(60)), QVariant(qint64(120))}, {}, {"60", "120"}},
        {"reals keep a decimal point", {QVariant(0.1), QVariant(0.5), QVariant(1.0)}, {}, {"0.1", "0.5", "1.0"}},
        {"fewer titles than options", {QVariant(1.0), QVariant(2.5), QVariant(3.0)}, {"one"}, {"one", "2.5", "3.0"}},
        {"more titles than options", {QVariant("a")}, {"A", "B"}, {"A"}},
    };
    for (const Case& c : cases) {
        OptionsView view("label", c.options, c.titles, SettingBindings::value(settings, SettingsKey::compression), {});
        EXPECT_EQ(titlesOf(view), c.expected) << c.name;
    }
}

TEST(OptionsViewTest, FollowsTheSettingBothWaysAndNeverRewritesAValueOutsideTheList)
{
    const QString path = freshSettingsPath();
    Settings settings(path);
    settings.setValue(SettingsKey::screenshotCaptureInterval, 45);   // not offered
    int changes = 0;
    OptionsView view("settings.screenshot.interval", {QVariant(qint64(30)), QVariant(qint64(60))}, {},
                     SettingBindings::value(settings, SettingsKey::screenshotCaptureInterval), [&] { ++changes; });
    // 45 matches no entry, so nothing is selected, and the store keeps 45 rather than snapping it
    // to an offered value.
    EXPECT_EQ(view.menu()->currentIndex(), -1);
    EXPECT_EQ(settings.wholeNumber(SettingsKey::screenshotCaptureInterval), 45);
    EXPECT_EQ(changes, 0);

    // Picking an entry writes it, once.
    emit view.menu()->activated(1);
    EXPECT_EQ(settings.wholeNumber(SettingsKey::screenshotCaptureInterval), 60);
    EXPECT_EQ(changes, 1);
    // Picking the chosen entry again is no change.
    emit view.menu()->activated(1);
    EXPECT_EQ(changes, 1);

    // Written elsewhere: the menu follows and the row hears of it.
    settings.setValue(SettingsKey::screenshotCaptureInterval, 30);
    EXPECT_EQ(view.menu()->currentIndex(), 0);
    EXPECT_EQ(changes, 2);

    // Edited by hand in the file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"screenshotCaptureInterval": 60})");
    file.close();
    // reload rereads the file, and the store's change signal moves the menu to 60 and fires the
    // callback a third time.
    settings.reload();
    EXPECT_EQ(view.menu()->currentIndex(), 1);
    EXPECT_EQ(changes, 3);

    // Removed: the catalogue's default (60) shows, and it is not written.
    settings.remove(SettingsKey::screenshotCaptureInterval);
    EXPECT_EQ(view.menu()->currentIndex(), 1);
    EXPECT_FALSE(settings.contains("screenshotCaptureInterval"));
}

TEST(OptionsViewTest, RealsMatchStoredWholeNumbers)
{
    Settings settings(freshSettingsPath());
    // Stored as the integer 1, the value still selects the 1.0 entry, and picking entry 0 writes
    // back the real 0.1.
    settings.setValue(SettingsKey::compression, 1);   // written by hand as an integer
    OptionsView view("q", {QVariant(0.1), QVariant(0.5), QVariant(1.0)}, {}, SettingBindings::value(settings, SettingsKey::compression), {});
    EXPECT_EQ(view.menu()->currentIndex(), 2);
    emit view.menu()->activated(0);
    EXPECT_DOUBLE_EQ(settings.realNumber(SettingsKey::compression), 0.1);
}

TEST(SettingToggleRowTest, ShowsLabelsAndFollowsTheBindingBothWays)
{
    Settings settings(freshSettingsPath());
    SettingToggleRow plain("settings.show.debug", std::nullopt, std::nullopt, SettingBindings::flag(settings, SettingsKey::showDebugInfo));
    // The label shows the key text itself, as the check below expects, and true as the third
    // argument leaves the switch disabled.
    SettingToggleRow twoLines("a.missing.key", QString("sub.key"), true, SettingBindings::flag(settings, SettingsKey::textSearchEnabled));

    EXPECT_EQ(plain.labels()->subLabel(), nullptr);
    ASSERT_NE(twoLines.labels()->subLabel(), nullptr);
    EXPECT_EQ(twoLines.labels()->label()->text(), "a.missing.key");
    EXPECT_EQ(twoLines.labels()->subLabel()->foregroundRole(), QPalette::PlaceholderText);

    EXPECT_FALSE(plain.toggle()->isChecked());
    plain.toggle()->click();
    EXPECT_TRUE(settings.flag(SettingsKey::showDebugInfo));
    settings.setValue(SettingsKey::showDebugInfo, false);
    EXPECT_FALSE(plain.toggle()->isChecked());

    // Locked, yet showing the bound value.
    EXPECT_FALSE(twoLines.toggle()->isEnabled());
    // textSearchEnabled defaults to true, so the locked switch starts out checked.
    EXPECT_TRUE(twoLines.toggle()->isChecked());
    settings.setValue(SettingsKey::textSearchEnabled, false);
    EXPECT_FALSE(twoLines.toggle()->isChecked());
}

TEST(SettingToggleRowTest, ShowsWhatTheBindingHoldsWhenAWriteIsRefused)
{
    bool stored = false;
    // The setter throws away what it is given, so after the click the switch reads the getter
    // again and shows false.
    ValueBinding<bool> refusing{[&] { return stored; }, [](const bool&) {}, {}};
    ToggleView row("setting.launch.on.start", refusing);
    row.toggle()->click();
    EXPECT_FALSE(row.toggle()->isChecked());
}

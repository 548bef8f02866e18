/*
 * Tests ActionButton: how its size hint depends on whether a text key and a symbol are given and
 * on the iconOnlyInButtons setting, and that visible buttons resize as soon as that setting
 * changes. It also checks that a click runs the action before logging the tracker event, and that
 * keys missing from Strings are shown as written. Settings::shared is global state, so each test
 * sets iconOnlyInButtons itself before making a button.
 */
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "support/LogCapture.h"
#include "ui/ActionButton.h"
#include "ui/Strings.h"

#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Width of the translated text in the button's own font, needed for the expected width of a button
// that shows both symbol and text.
int textWidth(const ActionButton& button, const QString& key)
{
    return QFontMetrics(button.font()).horizontalAdvance(Strings::text(key));
}
}

TEST(ActionButtonTest, PillSizeFollowsSymbolTextAndIconOnlySetting)
{
    // Text shows only in the first row, where text and symbol are both given and the setting is
    // off. Text without a symbol in icon-only mode gives zero content width.
    const struct {
        std::optional<QString> text;
        std::optional<QString> symbol;
        bool iconOnly;
        bool showsText;
        int contentWidth;   // -1: symbol, spacing and text
    } cases[] = {
        {"button.today", "calendar", false, true, -1},
        {"button.today", "calendar", true, false, ActionButton::kSymbolSize},
        {std::nullopt, "xmark", false, false, ActionButton::kSymbolSize},
        {std::nullopt, "xmark", true, false, ActionButton::kSymbolSize},
        {std::nullopt, std::nullopt, false, false, 0},
        {"button.today", std::nullopt, true, false, 0},
    };
    for (const auto& c : cases) {
        Settings::shared().setValue(SettingsKey::iconOnlyInButtons, c.iconOnly);
        ActionButton button(c.text, c.symbol, "button_today", [] {}, "tooltip.today");
        // For the first row the content is kSymbolSize + kSpacing + text width. The hint then adds
        // kSidePadding on both sides and keeps the height at 30.
        const int content = c.contentWidth >= 0
            ? c.contentWidth
            : ActionButton::kSymbolSize + ActionButton::kSpacing + textWidth(button, *c.text);
        EXPECT_EQ(button.showsText(), c.showsText);
        EXPECT_EQ(button.sizeHint(), QSize(2 * ActionButton::kSidePadding + content, 30))
            << c.text.value_or("-").toStdString() << " " << c.symbol.value_or("-").toStdString() << " " << c.iconOnly;
        // The tooltip key resolves through Strings even when the text is hidden.
        EXPECT_EQ(button.toolTip(), "Go to today") << "the tooltip shows in every mode";
    }
}

TEST(ActionButtonTest, ChangingTheSettingResizesVisibleButtonsAtOnce)
{
    Settings::shared().setValue(SettingsKey::iconOnlyInButtons, false);
    ActionButton button("button.today", "calendar", "button_today", [] {}, "tooltip.today");
    button.show();
    const int wide = button.width();
    Settings::shared().setValue(SettingsKey::iconOnlyInButtons, true);
    // With the setting on, the shown button is 36 wide straight away, and turning it off restores
    // the earlier width.
    EXPECT_EQ(button.width(), 36);
    EXPECT_LT(button.width(), wide);
    Settings::shared().setValue(SettingsKey::iconOnlyInButtons, false);
    EXPECT_EQ(button.width(), wide);
}

TEST(ActionButtonTest, ClickRunsTheActionThenSendsTheEventEvenWhenItsNameIsEmpty)
{
    // With an empty event name the click still logs a tracker line, with nothing between the colon
    // and " - nil".
    for (const QString event : {QStringLiteral("button_takenow"), QString()}) {
        LogCapture logs;
        int runs = 0;
        ActionButton button("button.takenow", "camera.fill", event,
                            [&] {
                                ++runs;
                                KRLogger::shared().log("action");
                            },
                            "tooltip.takenow");
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(runs, 2);
        const QString sent = QString::fromUtf8("[Tracker] ✉️: ") + event + " - nil";
        QStringList seen;
        // Only action and tracker lines are kept, so other output cannot disturb the order check.
        // Each click must give the action first, then its event.
        for (const QString& m : logs.messages()) {
            if (m == "action" || m.startsWith(QString::fromUtf8("[Tracker] ✉️")))
                seen << m;
        }
        EXPECT_EQ(seen, (QStringList{"action", sent, "action", sent}));
    }
}

TEST(ActionButtonTest, KeysWithoutEntryShowAsWritten)
{
    // Neither key has an entry in Strings, so the button shows the raw text key and uses the raw
    // tooltip key.
    ActionButton button("button.unknown.key", std::nullopt, "", [] {}, "tooltip.unknown.key");
    EXPECT_EQ(button.shownText(), "button.unknown.key");
    EXPECT_EQ(button.toolTip(), "tooltip.unknown.key");
}

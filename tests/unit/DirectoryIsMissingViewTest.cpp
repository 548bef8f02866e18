/*
 * Checks the view shown when the data folder is missing. It must log its appearance and button
 * events through KRLogger in the right order, and its texts must show the configured root path
 * literally.
 */
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "support/LogCapture.h"
#include "timeline/DirectoryIsMissingView.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Keeps only the tracker events and the settings callback's own message from the captured log, so
// their relative order can be compared.
QStringList eventsAndActions(const LogCapture& logs)
{
    QStringList out;
    for (const QString& m : logs.messages()) {
        if (m == "open settings" || m.startsWith(QString::fromUtf8("[Tracker] ✉️")))
            out << m;
    }
    return out;
}
}

TEST(DirectoryIsMissingViewTest, SendsItsEventBeforeOpeningTheSettingsAndOnEveryAppearance)
{
    LogCapture logs;
    DirectoryIsMissingView view([] { KRLogger::shared().log("open settings"); });
    view.show();
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    view.hide();
    view.show();
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    const QString appear = QString::fromUtf8("[Tracker] ✉️: view_appear_directory_missing - nil");
    const QString button = QString::fromUtf8("[Tracker] ✉️: button_settings - nil");
    // The button event must come before the callback runs, and the appearance event repeats after
    // hide and show.
    EXPECT_EQ(eventsAndActions(logs), (QStringList{appear, button, "open settings", appear, button, "open settings"}));
}

TEST(DirectoryIsMissingViewTest, NamesTheExpectedFolderWithoutReadingItAsAFormat)
{
    // The path holds format-like sequences, and the subtitle must show them as typed, with
    // QuillotData appended.
    Settings::shared().setValue(kRootPathKey, "/media/100%@ %lld disk");
    DirectoryIsMissingView view([] {});
    EXPECT_TRUE(view.subtitleText().contains("/media/100%@ %lld disk/QuillotData"));
    EXPECT_EQ(view.titleText(), "Data Folder Not Found");
    EXPECT_EQ(view.settingsButton()->text(), "Settings");
}

/*
 * Drives the settings window and its six tabs the way a user would, by clicking toggles and
 * buttons and emitting combo-box activations, and checks what lands in Settings, on disk and in
 * the log. It also writes Settings directly to see the views follow. The SettingsWindowTest
 * fixture starts a MainViewFixture, builds a SettingsWindow on its fake platform and engine, and
 * records each URL the window asks to open instead of opening it. Work the views do in the
 * background (language listing, size and summary, clean-ups, folder moves) is awaited through
 * signal spies, log lines and qWaitFor polling with timeouts. Rows are found by the text of their
 * SettingLabelColumn.
 */
#include "app/AboutSettingsView.h"
#include "app/AdvancedSettingsView.h"
#include "app/AppsSettingsView.h"
#include "app/DataFolderMove.h"
#include "app/DataFolderMoveView.h"
#include "app/GeneralSettingsView.h"
#include "app/OCRSettingsView.h"
#include "app/SettingsWindow.h"
#include "app/StorageSettingsView.h"
#include "capture/CleanupHelper.h"
#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "ui/OptionsView.h"
#include "ui/SettingLabelColumn.h"
#include "ui/SettingToggleRow.h"
#include "ui/SwitchToggle.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Row labels of a tab, top to bottom, as the reader sees them.
QStringList rowLabels(QWidget& tab)
{
    QStringList labels;
    // Only direct children of the tab are walked, so the order is their child order, while the
    // label column is searched at any depth inside each child. Children with no label column, such
    // as a warning label, add nothing.
    for (QWidget* child : tab.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* column = child->findChild<SettingLabelColumn*>())
            labels << column->label()->text();
    }
    return labels;
}

// Item texts in index order; an empty combo box gives an empty list.
QStringList entryTitles(QComboBox* menu)
{
    QStringList titles;
    for (int i = 0; i < menu->count(); ++i)
        titles << menu->itemText(i);
    return titles;
}

// Searches every descendant of type Row at any depth and returns the first whose label column text
// matches exactly, or nullptr when none does. Callers that dereference the result without an
// ASSERT rely on the row existing. The `template` keyword is needed because findChild is called on
// a dependent type.
template <typename Row>
Row* rowLabelled(QWidget& tab, const QString& text)
{
    for (Row* row : tab.findChildren<Row*>()) {
        if (auto* column = row->template findChild<SettingLabelColumn*>(); column && column->label()->text() == text)
            return row;
    }
    return nullptr;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture must be started before the window is built, because the window is given the
        // fixture's platform and engine.
        fixture.start();
        window = std::make_unique<SettingsWindow>(fixture.platform, *fixture.engine);
        // Captured URLs pile up in `opened`, so tests can count and compare what would have been
        // opened without anything being launched.
        window->setUrlOpener([this](const QUrl& url) { opened << url; });
    }

    void TearDown() override
    {
        // The window is destroyed before the pool is drained, so its views are gone while any
        // remaining background tasks finish.
        window.reset();
        // Walks still running reach the platform, which the next test replaces.
        QThreadPool::globalInstance()->waitForDone();
    }

    // A move of the fixture's data folder that starts at once, driving the fixture's engine.
    DataFolderMove::Services moveServices()
    {
        DataFolderMove::Services services;
        services.stopRecording = [this] { fixture.engine->stopRecording(); };
        services.startRecording = [this] { fixture.engine->startRecording(); };
        services.holdRecording = [this](bool held) { fixture.engine->setRecordingHeld(held); };
        // rootPath() is called each time the service runs, not when the services are built, so
        // after a successful move it returns the new folder.
        services.dataFolder = [] { return rootPath(); };
        services.startDelayMs = 0;
        return services;
    }

    // Declared first, so it is built before and destroyed after every member that refers to its
    // engine.
    MainViewFixture fixture;
    // Outlives the window that shows it.
    std::unique_ptr<DataFolderMove> m_move;
    std::unique_ptr<SettingsWindow> window;
    // URLs handed to the opener, in click order; tests clear it when they need a count from zero.
    QList<QUrl> opened;
    // Destination for moves; QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir m_destination;
};

}

TEST_F(SettingsWindowTest, SixTabsInOrderOnAFixedPageWithTheirInsets)
{
    QTabWidget* tabs = window->tabs();
    ASSERT_EQ(tabs->count(), 6);
    const QStringList labels{"General", "Text Search", "Hide Apps", "Storage", "Advanced", "About"};
    const QList<SettingsWindow::Tab> tags{SettingsWindow::Tab::general, SettingsWindow::Tab::ocr,     SettingsWindow::Tab::apps,
                                          SettingsWindow::Tab::storage, SettingsWindow::Tab::advanced, SettingsWindow::Tab::about};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->tabText(i), labels[i]);
        EXPECT_EQ(window->tagOf(i), tags[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
        // Every page has the same fixed size, so switching tabs does not resize the window.
        EXPECT_EQ(tabs->widget(i)->size(), QSize(700, 400));
        // Only the Hide Apps page (index 2) has a 1-pixel inset; every other page has 30 on all
        // four sides.
        const int inset = i == 2 ? 1 : 30;
        EXPECT_EQ(tabs->widget(i)->layout()->contentsMargins(), QMargins(inset, inset, inset, inset)) << i;
    }
    // A new window opens on General and does not block other windows.
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(window->windowModality(), Qt::NonModal);

    // One window: opening again raises it rather than making another.
    window->showOrRaise();
    // The second call on an already visible window must not fail or leave it hidden.
    window->showOrRaise();
    EXPECT_TRUE(window->isVisible());
}

TEST(SettingsWindowPlacement, CentredOverTheMainWindowOrTheScreenAndWhollyOnIt)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize frame(702, 460);
    struct Case {
        const char* name;
        QRect over;
        QRect available;
        QPoint topLeft;
    };
    // Worked example for the first case: x = 200 + (1200 − 702) / 2 = 449 and y = 100 + (700 −
    // 460) / 2 = 220. With an empty rect the screen is used: (1920 − 702) / 2 = 609 and (1080 −
    // 460) / 2 = 310. Low at the left, the centre gives x = −51 and y = 820, which are clamped to
    // 0 and 1080 − 460 = 620. High at the right, x = 1749 is clamped to 1920 − 702 = 1218 and y =
    // −80 to 0.
    const QList<Case> cases{
        {"over the main window", QRect(200, 100, 1200, 700), screen, QPoint(449, 220)},
        {"no main window: the screen", QRect(), screen, QPoint(609, 310)},
        {"main window low at the left", QRect(-300, 700, 1200, 700), screen, QPoint(0, 620)},
        {"main window high at the right", QRect(1500, -200, 1200, 700), screen, QPoint(1218, 0)},
        {"second screen", QRect(), QRect(1920, 0, 1280, 1024), QPoint(2209, 282)},
        {"screen smaller than the window", QRect(), QRect(0, 0, 640, 400), QPoint(0, 0)},
    };
    // On the second screen, x = 1920 + (1280 − 702) / 2 = 2209 and y = (1024 − 460) / 2 = 282.
    // When the frame is larger than the screen, the top-left is pinned to the screen's corner at
    // (0, 0).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsWindow::centredTopLeft(frame, c.over, c.available), c.topLeft);
    }
}

TEST_F(SettingsWindowTest, OpensCentredOverTheWindowItWasOpenedFrom)
{
    QWidget main;
    main.setGeometry(40, 30, 760, 560);
    main.show();
    const QRect available = window->screen()->availableGeometry();
    struct Case {
        const char* name;
        bool mainShown;
    };
    // One window goes through three openings in a row, each closed before the next, so each
    // placement is made after an earlier one.
    for (const Case& c : {Case{"over the main window", true}, Case{"main window closed", false}, Case{"again over it", true}}) {
        SCOPED_TRACE(c.name);
        // With main hidden, the expected spot is computed from an empty rect, which centres on the
        // screen, even though &main is still passed to showOrRaise.
        main.setVisible(c.mainShown);
        window->showOrRaise(&main);
        const QRect placed = window->frameGeometry();
        // Whatever the case, the whole frame must lie inside the screen's available area.
        EXPECT_TRUE(available.contains(placed));
        // The first opening knows the frame's size only up to the decoration.
        const QPoint wanted = SettingsWindow::centredTopLeft(placed.size(), c.mainShown ? main.frameGeometry() : QRect(), available);
        // Allows 8 pixels of Manhattan distance between the actual and computed top-left.
        EXPECT_LE((placed.topLeft() - wanted).manhattanLength(), 8) << placed.x() << "," << placed.y();
        window->close();
    }
}

TEST_F(SettingsWindowTest, GeneralRowsBindingsWarningAndLoginItem)
{
    GeneralSettingsView& general = *window->general();
    // Expected rows, top to bottom, in the order they are laid out.
    EXPECT_EQ(rowLabels(general), (QStringList{"Take a screenshot every", "Image quality", "Capture all screens", "Best resolution",
                                                "Launch at login", "Keep in the taskbar while no window is open",
                                                "Show icons only in buttons"}));
    auto* interval = rowLabelled<OptionsView>(general, "Take a screenshot every");
    ASSERT_NE(interval, nullptr);
    // 18 interval entries; the last is 3600 seconds and the stored default selects 60 seconds.
    EXPECT_EQ(interval->menu()->count(), 18);
    EXPECT_EQ(interval->menu()->itemText(17), "3600 seconds");
    EXPECT_EQ(interval->menu()->currentText(), "60 seconds");
    auto* quality = rowLabelled<OptionsView>(general, "Image quality");
    EXPECT_EQ(entryTitles(quality->menu()), (QStringList{"Low", "Medium", "High"}));
    // The default quality is the middle entry, Medium.
    EXPECT_EQ(quality->menu()->currentIndex(), 1);

    Settings& settings = Settings::shared();
    const struct {
        qint64 seconds;
        bool warns;
    } warnings[] = {{20, true}, {30, false}, {25, true}, {45, false}, {1, true}, {60, false}};
    // 1, 20 and 25 seconds show the warning; 30, 45 and 60 seconds hide it. Each write to the
    // shared Settings updates the view without any other call.
    for (const auto& w : warnings) {
        settings.setValue(SettingsKey::screenshotCaptureInterval, w.seconds);
        EXPECT_EQ(!general.warning()->isHidden(), w.warns) << w.seconds;
    }

    // A choice reaches the engine's store at once.
    emit quality->menu()->activated(2);
    // Activating index 2 (High) stores a compression of 1.0 in the shared Settings.
    EXPECT_DOUBLE_EQ(settings.realNumber(SettingsKey::compression), 1.0);

    auto* login = rowLabelled<ToggleView>(general, "Launch at login");
    login->toggle()->click();
    // The first click registers the fake login item.
    EXPECT_TRUE(fixture.fake.loginItem.registered);
    // Makes the fake refuse the next change, so the click that asks to unregister fails.
    fixture.fake.loginItem.failsToChange = true;
    login->toggle()->click();
    EXPECT_TRUE(login->toggle()->isChecked());   // the helper's state, not the wish
}

TEST(GeneralSettingsViewTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    // Uses a Settings file of its own rather than the shared one.
    Settings settings(QDir::homePath() + "/general-settings.json");
    // A real XDG autostart item, so the test can check the entry file on disk at entryPath().
    XdgAutostartLoginItem item("org.quillot.Test", "/opt/quillot/bin/quillot");
    GeneralSettingsView general(settings, item);
    auto* login = rowLabelled<ToggleView>(general, "Launch at login");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->toggle()->isChecked());
    login->toggle()->click();
    // Turning the toggle on writes the autostart entry file.
    EXPECT_TRUE(QFile::exists(item.entryPath()));
    // A second view built on the same item starts checked, reading the entry's presence.
    GeneralSettingsView reopened(settings, item);
    EXPECT_TRUE(rowLabelled<ToggleView>(reopened, "Launch at login")->toggle()->isChecked());
    // Clicking the first view again removes the file.
    login->toggle()->click();
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

TEST_F(SettingsWindowTest, TextSearchDefaultsLanguagesAndTheSpinnerAfterALevelChange)
{
    // Under the fast level the fake lists deu and eng; under accurate it lists eng, fra and deu,
    // in that order.
    fixture.fake.textRecognizer.languages = {"deu", "eng"};
    fixture.fake.textRecognizer.accurateLanguages = QStringList{"eng", "fra", "deu"};
    LogCapture logs;
    OCRSettingsView& ocr = *window->ocr();
    QSignalSpy shown(&ocr, &OCRSettingsView::languagesShown);
    window->tabs()->setCurrentIndex(1);
    window->showOrRaise();
    // The languages may already have been shown before the spy could wait, hence the count check
    // before waiting up to 3 s.
    ASSERT_TRUE(shown.count() > 0 || shown.wait(3000));

    EXPECT_TRUE(rowLabelled<SettingToggleRow>(ocr, "Text search")->toggle()->isChecked());
    EXPECT_EQ(ocr.accuracyRow()->menu()->currentText(), "fast");
    EXPECT_EQ(ocr.accuracyRow()->menu()->width(), 100);
    // auto comes first, followed by the listed languages in the recognizer's order.
    EXPECT_EQ(entryTitles(ocr.languageRow()->menu()), (QStringList{"auto", "deu", "eng"}));
    EXPECT_EQ(ocr.languageRow()->menu()->currentText(), "auto");
    // Only the header line carries the prefix; the languages are checked as separate log text.
    EXPECT_EQ(logs.withPrefix("[OCRSettingsView]"), QStringList{"[OCRSettingsView] Supported languages for text recognition:"});
    EXPECT_TRUE(logs.contains("deu"));
    EXPECT_TRUE(logs.contains("eng"));

    // A language of the accurate level only: shown as no entry under fast, kept as stored.
    Settings::shared().setValue(SettingsKey::textSearchLanguageChosen, "fra");
    // fra is not in the fast list, so no entry is selected, yet the stored value is kept as it
    // was.
    EXPECT_EQ(ocr.languageRow()->menu()->currentIndex(), -1);
    EXPECT_EQ(Settings::shared().text(SettingsKey::textSearchLanguageChosen), "fra");

    shown.clear();
    // Index 1 stores accurate and hides the language menu until the refresh delay has passed.
    emit ocr.accuracyRow()->menu()->activated(1);
    EXPECT_EQ(Settings::shared().text(SettingsKey::textSearchAccuracy), "accurate");
    EXPECT_TRUE(ocr.didJustChangeAccuracy());
    EXPECT_FALSE(ocr.showsLanguageMenu());
    // The menu stays away for the whole delay: a timer due a little before the return fires
    // first, as timers of one thread fire in the order they fall due.
    bool beforeTheReturn = false, awayBeforeTheReturn = false;
    // Fires 50 ms before the earliest return and records whether the menu was still hidden at that
    // moment.
    QTimer::singleShot(OCRSettingsView::kLanguageRefreshDelayMs - 50, Qt::PreciseTimer, &ocr, [&] {
        beforeTheReturn = true;
        awayBeforeTheReturn = ocr.didJustChangeAccuracy() && !ocr.showsLanguageMenu();
    });
    // A second change right away does not push the return further out.
    Settings::shared().setValue(SettingsKey::textSearchAccuracy, "fast");
    // And one 0.3 s on: timers fire in the order they fall due, so still before the return.
    bool pastTheReturn = false;
    // Worked timing with delay D: this runs at 300 ms and sets a check at 300 + D − 150 = D + 150
    // ms after the first change. That is past a return counted from the first change, but before D
    // + 300, where a count restarted by this change would end.
    QTimer::singleShot(300, Qt::PreciseTimer, &ocr, [&] {
        Settings::shared().setValue(SettingsKey::textSearchAccuracy, "accurate");
        // Past the return counted from the first change, before one counted from this one.
        QTimer::singleShot(OCRSettingsView::kLanguageRefreshDelayMs - 150, Qt::PreciseTimer, &ocr, [&] { pastTheReturn = true; });
    });
    // Waits up to 30 s for the D + 150 ms check to have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pastTheReturn; }, 30000));
    ASSERT_TRUE(beforeTheReturn);
    EXPECT_TRUE(awayBeforeTheReturn) << "the menu came back before the delay was over";
    // Still true here would mean the later change restarted the delay.
    EXPECT_FALSE(ocr.didJustChangeAccuracy()) << "the second change pushed the return out";
    ASSERT_TRUE(shown.count() > 0 || shown.wait(30000));
    EXPECT_TRUE(ocr.showsLanguageMenu());
    // After the delay, the menu lists the accurate languages in the recognizer's order after auto.
    EXPECT_EQ(entryTitles(ocr.languageRow()->menu()), (QStringList{"auto", "eng", "fra", "deu"}));
    // The stored fra, kept while unlisted, now selects its entry.
    EXPECT_EQ(ocr.languageRow()->menu()->currentText(), "fra");

    // Switching text search off leaves the menus working.
    rowLabelled<SettingToggleRow>(ocr, "Text search")->toggle()->click();
    // The toggle writes textSearchEnabled off, while both menus stay enabled.
    EXPECT_FALSE(Settings::shared().flag(SettingsKey::textSearchEnabled));
    EXPECT_TRUE(ocr.accuracyRow()->menu()->isEnabled());
    EXPECT_TRUE(ocr.languageRow()->menu()->isEnabled());
}

TEST(OCRSettingsViewTest, AFailedListingOffersAutoAloneAndLogsTheError)
{
    // Installs a fake shared platform and a view onto it, so the recognizer can be told to fail.
    Platform::setShared(Platform::createFake());
    FakePlatformView fake(Platform::shared());
    fake.textRecognizer.languagesFailure = "no model folder";
    LogCapture logs;
    // On a failed listing, the static helper returns auto alone.
    EXPECT_EQ(OCRSettingsView::supportedLanguages(fake.textRecognizer, TextRecognizer::Level::fast), QStringList{"auto"});
    // The failure's message is carried into one prefixed error line.
    EXPECT_EQ(logs.withPrefix("[OCRSettingsView]"), QStringList{"[OCRSettingsView] Error fetching supported languages: no model folder"});
}

TEST_F(SettingsWindowTest, AdvancedResetLogsEveryKeyAndKeepsStorageAgeRootAndHideFlags)
{
    Settings& settings = Settings::shared();
    // Stored values cover what the reset keeps (age, root path, hide flag) and what it removes.
    settings.setValue(SettingsKey::storageCleanUpIntervalInDays, 14);
    settings.setValue(SettingsKey::showDebugInfo, true);
    settings.setValue(SettingsKey::sendAmplitudeData, false);
    settings.setValue(SettingsKey::compression, 0.1);
    settings.setValue(SettingsKey::textSearchAccuracy, "accurate");
    settings.setValue(kRootPathKey, "/media/disk");
    settings.setValue("blacklist_state_org.example.App", true);

    AdvancedSettingsView& advanced = *window->advanced();
    auto toggles = advanced.findChildren<ToggleView*>();
    // Six toggles exist before the reset; they are collected now to read their states afterwards.
    ASSERT_EQ(toggles.size(), 6);

    LogCapture logs;
    advanced.resetButton()->click();
    const QStringList lines = logs.withPrefix("[AdvancedSettingsView]");
    // 39 prefixed lines; a key can show up more than once, as the first key does here.
    ASSERT_EQ(lines.size(), 39);
    // The first key is logged first with its stored value, then as nil.
    EXPECT_EQ(lines[0], "[AdvancedSettingsView] key: sendAmplitudeData -- Optional(false)");
    EXPECT_EQ(lines[1], "[AdvancedSettingsView] key: sendAmplitudeData -- nil");
    EXPECT_EQ(lines[2], "[AdvancedSettingsView] key: showsIconInDock -- nil");
    // The clean-up age key is logged as skipped, at index 8.
    EXPECT_EQ(lines[8], "[AdvancedSettingsView] key: storageCleanUpIntervalInDays - skip");
    EXPECT_TRUE(lines.contains("[AdvancedSettingsView] key: compression -- Optional(0.1)"));
    EXPECT_TRUE(lines.contains("[AdvancedSettingsView] key: textSearchAccuracy -- Optional(accurate)"));
    EXPECT_EQ(lines[38], "[AdvancedSettingsView] key: allowDebugLogging -- nil");

    // The clean-up age, the root path and the per-app hide flag survive the reset.
    EXPECT_EQ(settings.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 14);
    EXPECT_EQ(settings.stringValue(kRootPathKey, ""), "/media/disk");
    EXPECT_TRUE(settings.boolValue("blacklist_state_org.example.App", false));
    // showDebugInfo is removed entirely rather than written back with a default.
    EXPECT_FALSE(settings.contains("showDebugInfo"));
    QStringList on;
    for (ToggleView* toggle : toggles) {
        if (toggle->toggle()->isChecked())
            on << toggle->labels()->label()->text();
    }
    // The usage-data key had been set false; after its removal only that toggle shows checked, so
    // its default is on.
    EXPECT_EQ(on, QStringList{"Send anonymous usage data (from the next start)"});
}

TEST_F(SettingsWindowTest, ShowInFilesOpensTheLogFolder)
{
    AdvancedSettingsView& advanced = *window->advanced();
    EXPECT_EQ(advanced.folderButton()->text(), "Show in Files");
    // The logger's chosen folder, or its default base when none is set.
    const QString folder = KRLogger::shared().folderToSaveTo().value_or(KRLogger::defaultLogFolderBase());
    // Created so the folder exists when the button is pressed.
    QDir().mkpath(folder);
    advanced.folderButton()->click();
    advanced.folderButton()->click();
    // Each click opens the folder again; two clicks give two URLs.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder));
}

TEST_F(SettingsWindowTest, AboutShowsVersionAndEachFeedbackSendsOneEvent)
{
    AboutSettingsView& about = *window->about();
    QStringList texts;
    // Non-empty label texts in findChildren order; texts[0] is present but not checked.
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[1], "Quillot");
    EXPECT_TRUE(texts[2].startsWith("Version "));
    EXPECT_EQ(texts[3], "Release");

    LogCapture logs;
    about.feedbackLink()->click();
    // One click gives exactly one mailto URL to the opener.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "mailto:feedback@quillot.com");
    // The tracker line is counted, so a second click must raise the count by exactly one.
    EXPECT_EQ(logs.count(QString::fromUtf8("[Tracker] ✉️: button_feedbackshow - nil")), 1);
    // Sent also when nothing could open the address.
    window->setUrlOpener({});
    // With an empty opener nothing is recorded, yet the event is still logged.
    about.feedbackLink()->click();
    EXPECT_EQ(logs.count(QString::fromUtf8("[Tracker] ✉️: button_feedbackshow - nil")), 2);
}

TEST_F(SettingsWindowTest, AboutWritesToTheSameAddressAsTheTray)
{
    struct Case {
        std::optional<QString> setting;
        QString shown;
    };
    const QList<Case> cases{
        {std::nullopt, "feedback@quillot.com"},
        {QString("team@example.org"), "team@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // The first case removes the key so the built-in address is used; the second stores its
        // own address.
        if (c.setting)
            Settings::shared().setValue("feedbackMailAddress", *c.setting);
        else
            Settings::shared().remove("feedbackMailAddress");
        // A new window per case, built after the setting is written.
        SettingsWindow fresh(fixture.platform, *fixture.engine);
        opened.clear();
        fresh.setUrlOpener([this](const QUrl& url) { opened << url; });
        EXPECT_EQ(fresh.about()->feedbackLink()->text(), c.shown);
        fresh.about()->feedbackLink()->click();
        ASSERT_EQ(opened.size(), 1);
        // The link's shown text and the mailto URL it opens use the same address.
        EXPECT_EQ(opened[0], QUrl("mailto:" + c.shown));
    }
}

TEST_F(SettingsWindowTest, HiddenAppsRowsWriteTheHideFlag)
{
    auto& installed = fixture.fake.installedApplications;
    const QString folder = QDir::homePath() + "/apps";
    QDir().mkpath(folder);
    // Zeta is added before Alpha, yet the rows come out sorted by display name with Alpha first.
    installed.entries.push_back({folder, "org.example.Zeta.desktop", InstalledApplicationInfo{"Zeta", "org.example.Zeta"}});
    installed.entries.push_back({folder, "org.example.Alpha.desktop", InstalledApplicationInfo{"Alpha", "org.example.Alpha"}});
    // Hide flags are keyed by "blacklist_state_" followed by the application id.
    Settings::shared().setValue("blacklist_state_org.example.Zeta", true);

    AppsSettingsView& apps = *window->apps();
    QSignalSpy shown(&apps, &AppsSettingsView::listShown);
    window->showOrRaise();
    ASSERT_TRUE(shown.wait(3000));
    const QList<AppRow*> rows = apps.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->app().displayName, "Alpha");
    // A row that is not hidden has its toggle off and its hidden label out of sight; Zeta's row
    // shows both.
    EXPECT_FALSE(rows[0]->toggle()->isChecked());
    EXPECT_TRUE(rows[0]->hiddenLabel()->isHidden());
    EXPECT_TRUE(rows[1]->toggle()->isChecked());
    EXPECT_FALSE(rows[1]->hiddenLabel()->isHidden());

    rows[0]->toggle()->click();
    // Turning Alpha's toggle on writes true and shows its label.
    EXPECT_TRUE(Settings::shared().boolValue("blacklist_state_org.example.Alpha", false));
    EXPECT_FALSE(rows[0]->hiddenLabel()->isHidden());
    rows[0]->toggle()->click();
    // Turning it off writes false but keeps the key, instead of removing it.
    EXPECT_TRUE(Settings::shared().contains("blacklist_state_org.example.Alpha"));
    EXPECT_FALSE(Settings::shared().boolValue("blacklist_state_org.example.Alpha", true));

    // An application installed since: there at the next opening.
    installed.entries.push_back({folder, "org.example.Beta.desktop", InstalledApplicationInfo{"Beta", "org.example.Beta"}});
    // Hiding and showing again lists the applications anew, picking up Beta.
    window->hide();
    window->showOrRaise();
    ASSERT_TRUE(shown.wait(3000));
    EXPECT_EQ(apps.rows().size(), 3);
}

TEST_F(SettingsWindowTest, StorageRowsSizeAndSummary)
{
    // Two shots from three days back at 320x180, for the size and summary checks.
    fixture.writeShots(fixture.today().addDays(-3), {0, 1}, QSize(320, 180));
    StorageSettingsView& storage = *window->storage();
    auto* age = rowLabelled<OptionsView>(storage, "Delete screenshots older than");
    ASSERT_NE(age, nullptr);
    // 16 age entries: index 8 is 23 days and the last is 9999 days; the default selects 7 days.
    EXPECT_EQ(age->menu()->count(), 16);
    EXPECT_EQ(age->menu()->itemText(8), "23 days");
    EXPECT_EQ(age->menu()->itemText(15), "9999 days");
    EXPECT_EQ(age->menu()->currentText(), "7 days");
    EXPECT_EQ(storage.deleteOlderButton()->text(), "Delete older than 7 days");
    // A stored age outside the list: no entry chosen, yet the button uses it.
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 10);
    // 10 is not an entry, so no item is selected while the button names 10 days.
    EXPECT_EQ(age->menu()->currentIndex(), -1);
    EXPECT_EQ(storage.deleteOlderButton()->text(), "Delete older than 10 days");
    // Hand-edited ages: a larger one as it stands; one below a day, or no whole number (of
    // whatever type), deletes nothing by age, and the button says which of the two it is.
    const QString underADay = "No age under 1 day: nothing deleted by age";
    // 2^32 = 4294967296 is capped to 2147483647. 10000 is larger than the last entry and is used
    // as it stands. 0 and −3 give the under-a-day title. Fractions, strings, null and booleans
    // give the not-whole title. An undefined value falls back to 7 days.
    const QString notWhole = "Not a whole number of days: nothing deleted by age";
    const struct {
        QJsonValue days;
        QString title;
    } edited[] = {
        {10000, "Delete older than 10000 days"},
        {4294967296.0, "Delete older than 2147483647 days"},
        {0, underADay},
        {-3, underADay},
        {2.5, notWhole},
        {7.5, notWhole},
        {-3.5, notWhole},
        {"30", notWhole},
        {QJsonValue(), notWhole},
        {true, notWhole},
        {QJsonValue(QJsonValue::Undefined), "Delete older than 7 days"},
    };
    for (const auto& e : edited) {
        Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, e.days);
        EXPECT_EQ(storage.deleteOlderButton()->text(), e.title) << e.title.toStdString();
        // The button is enabled only when its title names an age to delete by.
        EXPECT_EQ(storage.deleteOlderButton()->isEnabled(), e.title.startsWith("Delete")) << e.title.toStdString();
        // Only the undefined case selects an entry, index 6, which is 7 days.
        EXPECT_EQ(age->menu()->currentIndex(), e.days.isUndefined() ? 6 : -1);
    }
    // A valid whole age enables the button again.
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 10);
    EXPECT_TRUE(storage.deleteOlderButton()->isEnabled());

    QSignalSpy sized(&storage, &StorageSettingsView::sizeShown);
    window->tabs()->setCurrentIndex(3);
    window->showOrRaise();
    EXPECT_EQ(storage.locationLabel()->text(), rootPath());
    // Right after showing, the size is either already measured or shows the calculating
    // placeholder.
    EXPECT_TRUE(sized.count() > 0 || storage.curSize() == StorageSettingsView::kCalculating);
    ASSERT_TRUE(sized.count() > 0 || sized.wait(3000));
    EXPECT_NE(storage.curSize(), StorageSettingsView::kCalculating);
    // The shots exist, so the measured size must not be zero.
    EXPECT_NE(storage.curSize(), "Zero KB");

    QSignalSpy summary(&storage, &StorageSettingsView::summaryShown);
    storage.toggleStorageSummary();
    ASSERT_TRUE(summary.wait(3000));
    // Three lines: a day header ending in a colon, an indented line for 320x180 with its count and
    // total, and one more that is not checked.
    ASSERT_EQ(storage.summaryList()->count(), 3);
    EXPECT_EQ(storage.summaryList()->item(0)->text(), fixture.today().addDays(-3).toString("yyyy/MM/dd") + ":");
    EXPECT_TRUE(storage.summaryList()->item(1)->text().startsWith("  320x180 - 2 images - total: "));
    // A second toggle hides the summary.
    storage.toggleStorageSummary();
    EXPECT_TRUE(storage.summaryList()->isHidden());
}

TEST_F(SettingsWindowTest, DeleteAllAsksThenStopsRecordingAndResumesFiveSecondsLater)
{
    fixture.writeShots(fixture.today().addDays(-1), {0}, QSize(64, 48));
    fixture.writeShots(fixture.today(), {0}, QSize(64, 48));
    // Recording must be running so the test can see it stop and resume.
    fixture.engine->startRecording();
    ASSERT_TRUE(fixture.engine->isRunning());
    StorageSettingsView& storage = *window->storage();
    QSignalSpy sized(&storage, &StorageSettingsView::sizeShown);
    window->tabs()->setCurrentIndex(3);
    window->showOrRaise();
    ASSERT_TRUE(sized.wait(3000));
    const QString sizeBefore = storage.curSize();

    // Cancel changes nothing.
    storage.deleteAllButton()->click();
    ASSERT_NE(storage.deleteAllAlert(), nullptr);
    // The alert quotes the size shown just before the press.
    EXPECT_EQ(storage.deleteAllAlert()->text(), "Really delete ALL history? It's " + sizeBefore);
    const auto buttons = storage.deleteAllAlert()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Clicks whichever of the two buttons is Cancel, whatever their order.
    buttons[0]->text() == "Cancel" ? buttons[0]->click() : buttons[1]->click();
    EXPECT_TRUE(fixture.engine->isRunning());
    // After Cancel, recording still runs and today's folder remains.
    EXPECT_TRUE(QDir(DataFolder::screenshotsPath() + "/" + fixture.today().toString("yyyy/MM/dd")).exists());

    storage.deleteAllButton()->click();
    QSignalSpy running(fixture.engine.get(), &ScreenshotManager::isRunningChanged);
    // Timed from just before the Delete now press.
    QElapsedTimer clock;
    clock.start();
    for (QAbstractButton* b : storage.deleteAllAlert()->buttons()) {
        if (b->text() == "Delete now")
            b->click();
    }
    EXPECT_FALSE(storage.deleteAllAlert()->isVisible());
    // Recording must stop within 3 s, then run again within 8 s, no sooner than 5000 ms after the
    // press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.engine->isRunning(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.engine->isRunning(); }, 8000));
    EXPECT_GE(clock.elapsed(), 5000);
    // Both days' folders are gone.
    EXPECT_FALSE(QDir(DataFolder::screenshotsPath() + "/" + fixture.today().toString("yyyy/MM/dd")).exists());
    EXPECT_FALSE(QDir(DataFolder::screenshotsPath() + "/" + fixture.today().addDays(-1).toString("yyyy/MM/dd")).exists());
    // The size is measured again and differs from the one shown before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage.curSize() != StorageSettingsView::kCalculating && storage.curSize() != sizeBefore; }, 3000));
}

// A clean-up from either button that ends while the summary shows leaves it listing only the
// days that are left, read again off the UI thread as the space used is.
TEST_F(SettingsWindowTest, TheSummaryShownAsACleanUpEndsListsOnlyTheDaysLeft)
{
    // The clean-up measures age by the real clock.
    const QDate today = QDate::currentDate();
    // With an age of 1 day, delete older removes this day and keeps today; delete all leaves no
    // day.
    const QDate oldDay = today.addDays(-3);
    const auto dayLine = [](const QDate& day) { return day.toString("yyyy/MM/dd") + ":"; };
    const struct {
        const char* button;
        QStringList daysLeft;
    } cases[] = {
        {"delete older", {dayLine(today)}},
        {"delete all", {}},
    };
    // Set once for both cases, as the age delete older uses.
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Shots are written again on each pass, so both cases start with both days.
        fixture.writeShots(oldDay, {0, 1}, QSize(64, 48));
        fixture.writeShots(today, {0}, QSize(64, 48));
        // The view's own clean-up helper, with a resume delay of 100 ms.
        CleanupHelper cleanUp(CleanupHelper::Options{.resumeDelayMs = 100});
        StorageSettingsView storage(Settings::shared(), *fixture.engine, cleanUp);
        QSignalSpy listed(&storage, &StorageSettingsView::summaryShown);
        storage.show();
        storage.toggleStorageSummary();
        // Indented lines are per-size details; only unindented lines, the day headers, are kept.
        const auto daysListed = [&] {
            QStringList days;
            for (int i = 0; i < storage.summaryList()->count(); ++i) {
                if (!storage.summaryList()->item(i)->text().startsWith(' '))
                    days << storage.summaryList()->item(i)->text();
            }
            return days;
        };
        ASSERT_TRUE(listed.wait(5000));
        // Days are listed newest first: today, then the older day.
        ASSERT_EQ(daysListed(), (QStringList{dayLine(today), dayLine(oldDay)}));

        LogCapture logs;
        if (QString(c.button) == "delete older") {
            storage.deleteOlderButton()->click();
        } else {
            storage.deleteAllButton()->click();
            ASSERT_NE(storage.deleteAllAlert(), nullptr);
            for (QAbstractButton* b : storage.deleteAllAlert()->buttons()) {
                if (b->text() == "Delete now")
                    b->click();
            }
        }
        // The database log line marks the clean-up as running before the summary is checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("[CleanupHelper] Cleaning - database"); }, 10000));
        // More than one summaryShown means a new listing came after the first, and it must show
        // only the days left.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed.count() > 1 && daysListed() == c.daysLeft; }, 10000))
            << daysListed().join(' ').toStdString();
        EXPECT_TRUE(storage.summaryList()->isVisible());
    }
}

TEST_F(SettingsWindowTest, DeleteOlderWithNothingOldEnoughLeavesRecordingAndSizeAlone)
{
    fixture.writeShots(fixture.today(), {0}, QSize(64, 48));
    // 9999 days with only today's shot leaves nothing old enough to delete.
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 9999);
    fixture.engine->startRecording();
    StorageSettingsView& storage = *window->storage();
    QSignalSpy sized(&storage, &StorageSettingsView::sizeShown);
    window->tabs()->setCurrentIndex(3);
    window->showOrRaise();
    ASSERT_TRUE(sized.wait(3000));
    LogCapture logs;
    storage.deleteOlderButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("[CleanupHelper] Nothing to clean"); }, 3000));
    // A short wait so a late stop or re-measure would have time to show.
    QTest::qWait(100);
    EXPECT_TRUE(fixture.engine->isRunning());
    // Still one sizeShown: nothing deleted, so the size is not measured again.
    EXPECT_EQ(sized.count(), 1);
}

TEST_F(SettingsWindowTest, DeleteOlderTakesALargeStoredAgeAsItStandsAndNoneBelowADay)
{
    // The clean-up measures age by the real clock.
    const QDate oldDay = QDate::currentDate().addDays(-30);
    // Folder holding the shot from 30 days back.
    const QString oldFolder = DataFolder::screenshotsPath() + "/" + oldDay.toString("yyyy/MM/dd");
    StorageSettingsView& storage = *window->storage();
    const struct {
        QJsonValue days;
        QString line;   // empty: nothing deleted by age, said in one line
        bool deleted;
    } cases[] = {
        {10000, "[CleanupHelper] Old paths more than 10000 days ago:", false},
        {36500, "[CleanupHelper] Old paths more than 36500 days ago:", false},
        {0, "", false},
        {-1, "", false},
        {2.5, "", false},
        {7.5, "", false},
        {"30", "", false},
        {QJsonValue(), "", false},
        {true, "", false},
        {29, "[CleanupHelper] Old paths more than 29 days ago:", true},
        {QJsonValue(QJsonValue::Undefined), "[CleanupHelper] Old paths more than 7 days ago:", true},
    };
    // A shot is written on each pass, restoring the folder after a case that deletes it.
    for (const auto& c : cases) {
        fixture.writeShots(oldDay, {0}, QSize(64, 48));
        Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, c.days);
        LogCapture logs;
        // Called directly rather than through the button, so even ages that disable the button are
        // tried.
        storage.deleteOlderThanNow();
        if (c.line.isEmpty()) {
            // An age that deletes nothing gives one line naming the age.
            EXPECT_EQ(logs.withPrefix("[CleanupHelper] Clean-up age of ").size(), 1);
            // Waits for the thread pool to go idle before checking that no listing of old paths
            // was logged.
            EXPECT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10000));
            EXPECT_TRUE(logs.withPrefix("[CleanupHelper] Old paths").isEmpty());
        } else {
            // For a usable age, waits for either end of the clean-up.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return logs.contains("[CleanupHelper] Nothing to clean") || logs.contains("[CleanupHelper] Cleaning - database");
            }, 10000));
            EXPECT_TRUE(logs.contains(c.line)) << c.line.toStdString();
        }
        // A 30-day-old folder is deleted only by 29 or the default 7; 10000 and 36500 keep it.
        EXPECT_EQ(QDir(oldFolder).exists(), !c.deleted) << c.line.toStdString();
    }
}

// A settings file whose folder did not exist when the tab was made, then written and edited
// by hand while it shows: the tab names each age, and its button deletes by the age it names
// even when the file changed again a moment before the press.
TEST_F(SettingsWindowTest, TheStorageTabNamesAndDeletesByTheAgeOfAFileMadeWhileItRuns)
{
    const QString folder = QDir::homePath() + "/edited/Quillot";
    const QString path = folder + "/settings.json";
    // Removes the settings folder, so the file and its folder do not exist when the view is made.
    QDir(QDir::homePath() + "/edited").removeRecursively();
    Settings settings(path);
    CleanupHelper cleanUp;
    StorageSettingsView storage(settings, *fixture.engine, cleanUp);
    auto* age = rowLabelled<OptionsView>(storage, "Delete screenshots older than");
    ASSERT_NE(age, nullptr);
    // With no file, the view shows the default 7 days.
    EXPECT_EQ(storage.deleteOlderButton()->text(), "Delete older than 7 days");
    storage.show();

    // Truncates and rewrites the whole file; it is closed when the QFile leaves scope.
    const auto writeSettings = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const struct {
        QByteArray file;
        QString menu;   // empty: no entry of the menu
        QString button;
    } edits[] = {
        {R"({"storageCleanUpIntervalInDays": 3})", "3 days", "Delete older than 3 days"},
        {R"({"storageCleanUpIntervalInDays": 36500})", "", "Delete older than 36500 days"},
        {R"({"storageCleanUpIntervalInDays": 14})", "14 days", "Delete older than 14 days"},
    };
    // The folder is made only after the view exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& e : edits) {
        SCOPED_TRACE(e.file.toStdString());
        writeSettings(e.file);
        // The file edit reaches the view asynchronously, hence polling for up to 5 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return storage.deleteOlderButton()->text() == e.button; }, 5000))
            << storage.deleteOlderButton()->text().toStdString();
        // 36500 is not an entry, so currentText is empty.
        EXPECT_EQ(age->menu()->currentText(), e.menu);
    }

    // The clean-up measures age by the real clock.
    const QDate oldDay = QDate::currentDate().addDays(-5);
    fixture.writeShots(oldDay, {0}, QSize(64, 48));
    // Worked case: the tab still names 14 days when this 3 is written just before the press. The
    // 5-day-old shot is younger than 14 days, so it stays, though 3 days would have taken it.
    writeSettings(R"({"storageCleanUpIntervalInDays": 3})");
    LogCapture logs;
    storage.deleteOlderButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return logs.contains("[CleanupHelper] Nothing to clean") || logs.contains("[CleanupHelper] Cleaning - database");
    }, 10000));
    // On failure, the whole captured log is printed.
    EXPECT_TRUE(logs.contains("[CleanupHelper] Old paths more than 14 days ago:")) << qPrintable(logs.messages().join('\n'));
    EXPECT_TRUE(QDir(DataFolder::screenshotsPath() + "/" + oldDay.toString("yyyy/MM/dd")).exists());
    // Then the tab names the age it will delete by next.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storage.deleteOlderButton()->text() == "Delete older than 3 days"; }, 5000));
}

TEST_F(SettingsWindowTest, TheMoveLinkOpensTheFolderChooserOfTheInjectedMove)
{
    LogCapture logs;
    auto links = window->storage()->findChildren<QPushButton*>();
    QPushButton* change = nullptr;
    for (QPushButton* b : links) {
        // The folder-change button is found by its text.
        if (b->text() == "Change…")
            change = b;
    }
    ASSERT_NE(change, nullptr);
    change->click();
    // With no move set, pressing the button only logs that moving is unavailable.
    EXPECT_TRUE(logs.contains("[StorageSettingsView] Moving the data folder is not available"));
    m_move = std::make_unique<DataFolderMove>(moveServices());
    DataFolderMove& move = *m_move;
    // The window hands the injected move on to its storage tab.
    window->setDataFolderMove(&move);
    window->showOrRaise();
    change->click();
    // The folder chooser is created as a child of the window.
    QFileDialog* chooser = window->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    // Rejecting the chooser leaves the move untouched.
    chooser->reject();
}

// While a move runs its view stands where the rows were, and whatever reaches the tab's
// deletions (a button pressed just before, a test) deletes nothing from the folder being copied.
TEST_F(SettingsWindowTest, WhileAMoveRunsItsViewReplacesTheRowsAndNothingIsDeleted)
{
    const QDate oldDay = fixture.today().addDays(-30);
    // A shot from 30 days back, old enough for a 1-day delete-older to take.
    fixture.writeShots(oldDay, {0}, QSize(64, 48));
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 1);
    StorageSettingsView& storage = *window->storage();
    DataFolderMove::Services services = moveServices();
    // A start delay of 60 s, far beyond this test's 300 ms wait.
    services.startDelayMs = 60000;
    m_move = std::make_unique<DataFolderMove>(services);
    DataFolderMove& move = *m_move;
    window->setDataFolderMove(&move);
    window->tabs()->setCurrentIndex(3);
    window->showOrRaise();
    // Before the move, the rows show and the move view does not.
    EXPECT_TRUE(storage.rows()->isVisibleTo(window.get()));
    EXPECT_FALSE(storage.moveView()->isVisibleTo(window.get()));

    move.startMove(m_destination.path());
    // startMove puts the move in progress, which swaps the rows for the move view.
    ASSERT_EQ(move.state(), DataFolderMove::State::inProgress);
    EXPECT_FALSE(storage.rows()->isVisibleTo(window.get()));
    EXPECT_TRUE(storage.moveView()->isVisibleTo(window.get()));

    LogCapture logs;
    // Each of the three deletion entry points logs its own refusal, giving three lines.
    storage.deleteOlderThanNow();
    storage.showDeleteAllAlert();
    storage.deleteAllHistory();
    QTest::qWait(300);
    EXPECT_EQ(logs.withPrefix("[StorageSettingsView] The data folder is being moved").size(), 3);
    EXPECT_FALSE(logs.contains("[CleanupHelper] Nothing to clean"));
    // No delete-all alert was created.
    EXPECT_EQ(storage.deleteAllAlert(), nullptr);
    EXPECT_TRUE(QDir(DataFolder::screenshotsPath() + "/" + oldDay.toString("yyyy/MM/dd")).exists());
    EXPECT_FALSE(fixture.engine->isRunning());
}

TEST_F(SettingsWindowTest, AfterAMoveTheRowsNameTheNewFolderAndAFailedCheckBringsThemBack)
{
    fixture.writeShots(fixture.today(), {0}, QSize(64, 48));
    StorageSettingsView& storage = *window->storage();
    m_move = std::make_unique<DataFolderMove>(moveServices());
    DataFolderMove& move = *m_move;
    window->setDataFolderMove(&move);
    window->tabs()->setCurrentIndex(3);
    window->showOrRaise();
    const QString before = rootPath();
    EXPECT_EQ(storage.locationLabel()->text(), before);

    // A failed check: the rows come back, still naming the folder in use.
    move.runPreflightChecks(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !move.preflightError().isEmpty(); }, 5000));
    EXPECT_TRUE(storage.rows()->isVisibleTo(window.get()));
    EXPECT_FALSE(storage.moveView()->isVisibleTo(window.get()));
    // The error is cleared before the next check.
    move.clearPreflightError();

    // A valid destination passes and waits for confirmation; the move is then started with the
    // destination the check stored.
    move.runPreflightChecks(m_destination.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }, 5000));
    move.startMove(move.destination());
    // Allows up to 20 s for the copy to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() != DataFolderMove::State::inProgress; }, 20000));
    ASSERT_EQ(move.state(), DataFolderMove::State::succeeded);
    EXPECT_NE(rootPath(), before);
    // After success, the location label names the new root.
    EXPECT_EQ(storage.locationLabel()->text(), rootPath());
}

TEST_F(SettingsWindowTest, PickersAndTheDeleteButtonSayOneDayAndOneSecond)
{
    auto* age = rowLabelled<OptionsView>(*window->storage(), "Delete screenshots older than");
    ASSERT_NE(age, nullptr);
    // 1 takes the singular and 2 the plural.
    EXPECT_EQ(age->menu()->itemText(0), "1 day");
    EXPECT_EQ(age->menu()->itemText(1), "2 days");
    Settings::shared().setValue(SettingsKey::storageCleanUpIntervalInDays, 1);
    // A stored 1 selects the first entry, and the button says "1 day".
    EXPECT_EQ(age->menu()->currentText(), "1 day");
    EXPECT_EQ(window->storage()->deleteOlderButton()->text(), "Delete older than 1 day");

    auto* interval = rowLabelled<OptionsView>(*window->general(), "Take a screenshot every");
    ASSERT_NE(interval, nullptr);
    // The interval picker follows the same rule for seconds.
    EXPECT_EQ(interval->menu()->itemText(0), "1 second");
    EXPECT_EQ(interval->menu()->itemText(1), "2 seconds");
}

// Renders each settings tab offscreen into <build>/tests/screens/ for a person to look at
// (also with QT_SCALE_FACTOR=2); the checks make sure each page shows its content.

#include "app/AppsSettingsView.h"
#include "app/OCRSettingsView.h"
#include "app/SettingsWindow.h"
#include "app/StorageSettingsView.h"
#include "core/Settings.h"
#include "support/MainViewFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThreadPool>

#include <gtest/gtest.h>

TEST(SettingsWindowGrabTest, EveryTabDrawsItsRows)
{
    MainViewFixture fixture;
    fixture.start();
    const QString folder = QDir::homePath() + "/apps";
    QDir().mkpath(folder);
    for (const char* name : {"Calculator", "Files", "Terminal", "Text Editor"}) {
        const QString id = QString("org.example.") + QString(name).remove(' ');
        fixture.fake.installedApplications.entries.push_back({folder, id + ".desktop", InstalledApplicationInfo{name, id}});
    }
    Settings::shared().setValue("blacklist_state_org.example.Terminal", true);
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 20);
    fixture.writeShots(fixture.today(), {0, 1, 2}, QSize(320, 180));

    const QString screens = QCoreApplication::applicationDirPath() + "/screens";
    QDir().mkpath(screens);
    {
        SettingsWindow window(fixture.platform, *fixture.engine);
        QSignalSpy listed(window.apps(), &AppsSettingsView::listShown);
        window.showOrRaise();
        ASSERT_TRUE(listed.count() > 0 || listed.wait(10000));
        const QString names[] = {"general", "textsearch", "hideapps", "storage", "advanced", "about"};
        for (int i = 0; i < window.tabs()->count(); ++i) {
            window.tabs()->setCurrentIndex(i);
            if (i == 1)
                QSignalSpy(window.ocr(), &OCRSettingsView::languagesShown).wait(2000);
            if (i == 3) {
                QSignalSpy sized(window.storage(), &StorageSettingsView::sizeShown);
                sized.wait(2000);
                QSignalSpy summary(window.storage(), &StorageSettingsView::summaryShown);
                window.storage()->toggleStorageSummary();
                summary.wait(2000);
            }
            const QImage image = window.grab().toImage();
            EXPECT_GE(image.width(), 700 * window.devicePixelRatio());
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 7)
                for (int x = 0; x < image.width(); x += 7)
                    colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 4) << names[i].toStdString();
            image.save(screens + "/settings-" + names[i] + "@" + QString::number(window.devicePixelRatio()) + "x.png");
        }
    }
    QThreadPool::globalInstance()->waitForDone();
}

#include "ui/SymbolIcon.h"

#include "app/SettingsWindow.h"
#include "platform/linux/XdgInstalledApplications.h"
#include "platform/Platform.h"
#include "support/MainViewFixture.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {
// The desktop's icon theme set up as at start-up, then taken away: only the bundled drawings
// are left to draw from.
void withoutIconTheme()
{
    XdgInstalledApplications::ensureIconTheme();
    QIcon::setThemeName(QString());
}

// Opaque-enough pixels of the tint colour.
int inkedPixels(const QPixmap& pixmap, const QColor& tint)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - tint.red()) < 40 && std::abs(c.green() - tint.green()) < 40
                && std::abs(c.blue() - tint.blue()) < 40)
                ++count;
        }
    }
    return count;
}
}

// The test platform has no icon theme: every symbol must come from the bundled drawings.
TEST(SymbolIconTest, EverySymbolDrawsInItsColourAtScaleOneAndTwo)
{
    withoutIconTheme();
    const QStringList symbols = SymbolIcon::knownSymbols();
    ASSERT_GE(symbols.size(), 20);
    const QColor green(40, 180, 70);
    for (const QString& symbol : symbols) {
        EXPECT_TRUE(SymbolIcon::hasBundledDrawing(symbol)) << symbol.toStdString();
        for (const qreal ratio : {1.0, 2.0}) {
            const QPixmap pm = SymbolIcon::pixmap(symbol, 16, green, ratio);
            ASSERT_FALSE(pm.isNull()) << symbol.toStdString();
            EXPECT_EQ(pm.size(), QSize(int(16 * ratio), int(16 * ratio))) << symbol.toStdString();
            EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), ratio);
            EXPECT_GT(inkedPixels(pm, green), int(4 * ratio * ratio)) << symbol.toStdString() << " at " << ratio;
        }
    }
    EXPECT_TRUE(SymbolIcon::pixmap("no.such.symbol", 16, green, 1.0).isNull());
}

TEST(SymbolIconTest, CutOutsStayTransparent)
{
    // The tick inside "checkmark.circle.fill" is a hole, not tinted ink.
    withoutIconTheme();
    const QImage image = SymbolIcon::pixmap("checkmark.circle.fill", 32, Qt::black, 1.0).toImage();
    EXPECT_LT(image.pixelColor(14, 20).alpha(), 128) << "on the tick's stroke";
    EXPECT_GT(image.pixelColor(16, 4).alpha(), 200) << "on the disc";
}

TEST(SymbolIconTest, ASymbolIsDrawnOnceForEachSizeColourScaleAndTheme)
{
    // Buttons ask for their symbol at every paint; drawing it costs a look through the theme.
    withoutIconTheme();
    const QPixmap first = SymbolIcon::pixmap("trash", 16, Qt::red, 1.0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(SymbolIcon::pixmap("trash", 16, Qt::red, 1.0).cacheKey(), first.cacheKey()) << "drawn again";
    const struct {
        const char* what;
        QString symbol;
        int size;
        QColor color;
        qreal ratio;
    } others[] = {
        {"another symbol", "folder", 16, Qt::red, 1.0},
        {"another size", "trash", 20, Qt::red, 1.0},
        {"another colour", "trash", 16, Qt::blue, 1.0},
        {"another transparency", "trash", 16, QColor(255, 0, 0, 100), 1.0},
        {"another scale", "trash", 16, Qt::red, 2.0},
    };
    for (const auto& other : others) {
        const QPixmap pm = SymbolIcon::pixmap(other.symbol, other.size, other.color, other.ratio);
        EXPECT_NE(pm.cacheKey(), first.cacheKey()) << other.what;
        EXPECT_EQ(pm.toImage(), SymbolIcon::pixmap(other.symbol, other.size, other.color, other.ratio).toImage()) << other.what;
    }
    // Another theme may have its own drawing of it.
    QIcon::setThemeName(QStringLiteral("quillot-test-theme"));
    EXPECT_NE(SymbolIcon::pixmap("trash", 16, Qt::red, 1.0).cacheKey(), first.cacheKey());
    QIcon::setThemeName(QString());
}

// The first look-up of an application's icon (the hidden-apps tab makes one at each opening)
// must not change the symbols drawn after it: the tabs look the same at every opening. In a
// process of its own, as the application is: the icon theme is set up once per process, and
// an earlier test of this binary has set it up already.
TEST(SymbolIconTest, SettingsTabsShowTheSameIconsAtEveryOpening)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The application's own platform is made before any window.
            const std::unique_ptr<Platform> desktop = Platform::createLinux();
            MainViewFixture fixture;
            fixture.start();
            const QString entry = QDir::homePath() + "/terminal.desktop";
            QFile file(entry);
            if (!file.open(QIODevice::WriteOnly))
                std::_Exit(2);
            file.write("[Desktop Entry]\nType=Application\nName=Terminal\nExec=true\nIcon=utilities-terminal\n");
            file.close();

            SettingsWindow window(fixture.platform, *fixture.engine);
            const auto tabBar = [&] { return window.tabs()->tabBar()->grab().toImage(); };
            window.showOrRaise();
            const QImage first = tabBar();
            (void)desktop->installedApplications->iconForPath(entry);
            window.close();
            window.showOrRaise();
            // Ended at once: what the process holds goes with it.
            std::_Exit(tabBar() == first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

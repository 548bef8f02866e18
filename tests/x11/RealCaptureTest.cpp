// One capture of the real engine on the real X11 backend: a window showing a known picture,
// one takeScreenshot, and the JPEG on disk shows that picture.

#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "platform/Platform.h"
#include "core/Settings.h"
#include "support/LogCapture.h"
#include "support/PixelMatch.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
struct SavedShot {
    QString path;
    qint64 epochSeconds = 0;
    std::optional<QString> identifier;
};

class RecordingDelegate final : public ScreenshotManagerDelegate {
public:
    void didSaveScreenshot(const QString& path, qint64 epochSeconds, const std::optional<QString>& identifier) override
    {
        shots.push_back({path, epochSeconds, identifier});
    }
    std::vector<SavedShot> shots;
};

const QColor kTopLeft(230, 30, 30);
const QColor kTopRight(30, 200, 40);
const QColor kBottomLeft(40, 60, 230);
const QColor kBottomRight(240, 220, 20);
constexpr int kJpegTolerance = 32;
}

TEST(RealCapture, TakeScreenshotWritesTheScreenToTheHourFolderAndTellsTheDelegate)
{
    XvfbSession x({QSize(1024, 768), /*windowManager=*/true});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();

    TestWindow::Options options;
    options.geometry = QRect(200, 150, 320, 240);
    options.picture = TestWindow::quadrants(options.geometry.size(), kTopLeft, kTopRight, kBottomLeft, kBottomRight);
    options.wmClassInstance = QStringLiteral("quillot-pattern");
    options.wmClassName = QStringLiteral("QuillotPattern");
    options.title = QStringLiteral("Pattern");
    TestWindow window(options);
    ASSERT_TRUE(window.isValid());
    ASSERT_TRUE(window.waitUntilActive());
    const QRect placed = window.rootGeometry();
    ASSERT_EQ(placed.size(), options.geometry.size());

    std::unique_ptr<Platform> platform = Platform::createLinux();
    LogCapture logs;
    ScreenshotManager manager(*platform, nullptr);
    EXPECT_TRUE(manager.hasPermissions());
    auto delegate = std::make_shared<RecordingDelegate>();
    manager.setDelegate(delegate);

    const QDateTime before = QDateTime::currentDateTime();
    manager.takeScreenshot();
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(delegate->shots.size(), 1u) << logs.messages().join(QLatin1Char('\n')).toStdString();
    const SavedShot& shot = delegate->shots.front();
    EXPECT_GE(shot.epochSeconds, before.toSecsSinceEpoch());
    EXPECT_LE(shot.epochSeconds, after.toSecsSinceEpoch());
    EXPECT_EQ(shot.identifier, std::optional<QString>(QStringLiteral("QuillotPattern")));

    // <HOME>/QuillotData/screenshots/yyyy/MM/dd/HH/<epoch>.jpeg, absolute.
    const QString screenshots = QDir::homePath() + QStringLiteral("/QuillotData/screenshots/");
    ASSERT_TRUE(shot.path.startsWith(screenshots)) << shot.path.toStdString();
    const QString relative = shot.path.mid(screenshots.size());
    const QRegularExpression shape(QStringLiteral("^(\\d{4}/\\d{2}/\\d{2}/\\d{2})/(\\d+)\\.jpeg$"));
    const QRegularExpressionMatch match = shape.match(relative);
    ASSERT_TRUE(match.hasMatch()) << relative.toStdString();
    EXPECT_TRUE(match.captured(1) == DataFolder::hourFolderName(before) || match.captured(1) == DataFolder::hourFolderName(after));
    EXPECT_EQ(match.captured(2).toLongLong(), shot.epochSeconds);
    EXPECT_TRUE(QFileInfo(shot.path).isAbsolute());

    QImage saved(shot.path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(1024, 768));
    // Each quadrant, a chroma block away from its edges where JPEG blurs colours together.
    const int w = placed.width() / 2;
    const int h = placed.height() / 2;
    const struct {
        QRect area;
        QColor colour;
    } quadrants[] = {
        {QRect(placed.x(), placed.y(), w, h), kTopLeft},
        {QRect(placed.x() + w, placed.y(), w, h), kTopRight},
        {QRect(placed.x(), placed.y() + h, w, h), kBottomLeft},
        {QRect(placed.x() + w, placed.y() + h, w, h), kBottomRight},
    };
    for (const auto& q : quadrants) {
        EXPECT_TRUE(allNear(saved, q.area.adjusted(16, 16, -16, -16), q.colour, kJpegTolerance))
            << "quadrant at " << q.area.x() << "," << q.area.y() << " should be " << q.colour.name().toStdString();
    }
    // Outside the window nothing has the picture's colours.
    EXPECT_EQ(countNear(saved, QRect(0, 0, 1024, placed.top() - 40), kTopLeft, kJpegTolerance), 0);
}

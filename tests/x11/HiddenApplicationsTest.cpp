// The privacy promise under a real X server and window manager: the windows of an application
// marked hidden, its open popup menu included, leave no pixel in the kept JPEG, while the
// windows around them stay intact. The applications are separate processes (a small helper
// program), so grouping windows by process is tested for real. Every case runs twice: with
// left-out windows replaced by what lies beneath them, and with them painted black, as on a
// display without Composite.

#include "capture/AppInfo.h"
#include "capture/ScreenshotManager.h"
#include "platform/Platform.h"
#include "core/Settings.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11WindowServer.h"
#include "support/LogCapture.h"
#include "support/PixelMatch.h"
#include "support/XvfbSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

namespace {
const QColor kRed(220, 30, 30);
const QColor kBlue(30, 60, 220);
const QColor kGreen(30, 190, 60);
// JPEG at the default quality smears colours a few pixels across an edge: areas are checked
// this far inside their borders, and a pixel counts as a colour within this channel distance.
constexpr int kEdgePx = 4;
constexpr int kTolerance = 48;

struct OpenedWindow {
    uint32_t id = 0;
    uint32_t topLevel = 0;
    QRect geometry;
};

// One helper process: a pretend application with its own process id.
class ColouredApp {
public:
    ColouredApp(const QString& instance, const QString& wmClass, const QColor& colour)
    {
        m_process.start(QStringLiteral(QUILLOT_COLOURED_APP), {instance, wmClass, colour.name()});
        m_started = m_process.waitForStarted(5000);
    }
    ~ColouredApp()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    qint64 pid() const { return m_process.processId(); }

    std::optional<OpenedWindow> window(const QRect& r, const QString& title)
    {
        const QStringList answer = ask(QStringLiteral("window %1 %2 %3 %4 %5").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(title));
        if (answer.size() != 7 || answer[0] != QLatin1String("window"))
            return std::nullopt;
        return OpenedWindow{answer[1].toUInt(), answer[2].toUInt(), QRect(answer[3].toInt(), answer[4].toInt(), answer[5].toInt(), answer[6].toInt())};
    }

    std::optional<OpenedWindow> popup(const QRect& r)
    {
        const QStringList answer = ask(QStringLiteral("popup %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        if (answer.size() != 2 || answer[0] != QLatin1String("popup"))
            return std::nullopt;
        return OpenedWindow{answer[1].toUInt(), answer[1].toUInt(), r};
    }

private:
    QStringList ask(const QString& command)
    {
        if (!m_started)
            return {};
        m_process.write(command.toUtf8() + '\n');
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 10000)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).trimmed().split(QLatin1Char(' '));
    }

    QProcess m_process;
    bool m_started = false;
};

class ShotCollector final : public ScreenshotManagerDelegate {
public:
    void didSaveScreenshot(const QString& path, qint64, const std::optional<QString>&) override { paths << path; }
    QStringList paths;
};

void writeEntry(const QString& id, const QString& name, const QString& wmClass)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=/bin/false\nStartupWMClass=%2\n").arg(name, wmClass).toUtf8());
}

QRect inset(const QRect& r)
{
    return r.adjusted(kEdgePx, kEdgePx, -kEdgePx, -kEdgePx);
}

class HiddenApplications : public ::testing::TestWithParam<X11WindowServer::Composition> {
protected:
    void SetUp() override
    {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{QSize(1024, 768), /*windowManager=*/true});
        ASSERT_TRUE(x->isRunning()) << x->error().toStdString();
        writeEntry(QStringLiteral("com.example.RedApp"), QStringLiteral("Red"), QStringLiteral("RedApp"));
        writeEntry(QStringLiteral("com.example.BlueApp"), QStringLiteral("Blue"), QStringLiteral("BlueApp"));
        writeEntry(QStringLiteral("com.example.GreenApp"), QStringLiteral("Green"), QStringLiteral("GreenApp"));
        // Recognition of the copies is another subject.
        Settings::shared().setValue(SettingsKey::textSearchEnabled, false);
    }

    void TearDown() override
    {
        engine.reset();
        platform.reset();
    }

    ScreenshotManager& capturer()
    {
        if (!engine) {
            platform = Platform::createLinux();
            const bool composing = GetParam() == X11WindowServer::Composition::WhereAvailable;
            if (!composing)
                platform->windowServer = std::make_unique<X11WindowServer>(X11Connection::open(), X11WindowServer::DevicePixelRatio(),
                                                                           GetParam());
            // Xvfb has Composite: a path that silently fell back would test the other one twice.
            EXPECT_EQ(dynamic_cast<X11WindowServer&>(*platform->windowServer).composes(), composing);
            engine = std::make_unique<ScreenshotManager>(*platform, nullptr);
            engine->stopRecording();
            engine->setDelegate(shots);
        }
        return *engine;
    }

    QImage capture()
    {
        // One capture per second: a second one within it is skipped.
        while (QDateTime::currentSecsSinceEpoch() == lastShotSecond)
            QThread::msleep(20);
        const qsizetype before = shots->paths.size();
        capturer().takeScreenshot();
        lastShotSecond = QDateTime::currentSecsSinceEpoch();
        if (shots->paths.size() != before + 1)
            return {};
        return QImage(shots->paths.last()).convertToFormat(QImage::Format_RGB32);
    }

    static void hide(const char* identifier, bool hidden = true)
    {
        AppInfo{QString(), QString(), QString::fromLatin1(identifier), QString()}.setBlacklisted(hidden);
    }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<ScreenshotManager> engine;
    std::shared_ptr<ShotCollector> shots = std::make_shared<ShotCollector>();
    qint64 lastShotSecond = 0;
    LogCapture logs;
};

const QString kIgnored = QStringLiteral("[ScreenshotManager] Ignored window ID: ");
}

// Names the path in the test list.
void PrintTo(X11WindowServer::Composition composition, std::ostream* out)
{
    *out << (composition == X11WindowServer::Composition::WhereAvailable ? "composed" : "painted over");
}

TEST_P(HiddenApplications, HiddenWindowLeavesNoPixelWhileTheWindowAboveStaysIntact)
{
    ColouredApp red(QStringLiteral("redapp"), QStringLiteral("RedApp"), kRed);
    ColouredApp blue(QStringLiteral("blueapp"), QStringLiteral("BlueApp"), kBlue);
    const auto a = red.window(QRect(100, 120, 420, 300), QStringLiteral("Red document"));
    ASSERT_TRUE(a);
    const auto b = blue.window(QRect(330, 300, 420, 300), QStringLiteral("Blue document"));
    ASSERT_TRUE(b);
    ASSERT_TRUE(a->geometry.intersects(b->geometry)) << "B must cover part of A";
    // A's part that B does not cover: left of B.
    const QRect aVisible(a->geometry.left(), a->geometry.top(), b->geometry.left() - a->geometry.left(), a->geometry.height());

    const QImage shown = capture();
    ASSERT_FALSE(shown.isNull()) << logs.messages().join('\n').toStdString();
    EXPECT_TRUE(allNear(shown, inset(aVisible), kRed, kTolerance)) << "not hidden: A is in the capture";
    EXPECT_TRUE(logs.contains("[ScreenshotManager] Processing: com.example.RedApp")) << "named through its desktop entry";
    EXPECT_TRUE(logs.withPrefix(kIgnored).isEmpty());

    hide("com.example.RedApp");
    logs.clear();
    const QImage hidden = capture();
    ASSERT_FALSE(hidden.isNull());
    EXPECT_EQ(countNear(hidden, kRed, kTolerance), 0) << "no pixel of the hidden application anywhere";
    EXPECT_TRUE(allNear(hidden, inset(b->geometry), kBlue, kTolerance)) << "the window above it is intact";
    for (const QString& m : logs.messages())
        EXPECT_FALSE(m.contains("Red document")) << "a hidden window's title is never logged: " << qPrintable(m);
    EXPECT_TRUE(logs.contains("[ScreenshotManager] Blacklist windowID: " + QString::number(a->topLevel)));
    EXPECT_EQ(logs.withPrefix(kIgnored), (QStringList{kIgnored + QString::number(a->topLevel)}));
}

TEST_P(HiddenApplications, OpenPopupMenuOfAHiddenApplicationIsLeftOutToo)
{
    ColouredApp red(QStringLiteral("redapp"), QStringLiteral("RedApp"), kRed);
    ColouredApp blue(QStringLiteral("blueapp"), QStringLiteral("BlueApp"), kBlue);
    const auto a = red.window(QRect(60, 80, 300, 220), QStringLiteral("Red"));
    const auto menu = red.popup(QRect(620, 40, 180, 240));
    const auto bluePopup = blue.popup(QRect(620, 420, 180, 120));
    ASSERT_TRUE(a && menu && bluePopup);

    const QImage shown = capture();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(allNear(shown, inset(menu->geometry), kRed, kTolerance)) << "the menu is on screen";

    hide("com.example.RedApp");
    logs.clear();
    const QImage hidden = capture();
    ASSERT_FALSE(hidden.isNull());
    EXPECT_EQ(countNear(hidden, kRed, kTolerance), 0);
    EXPECT_TRUE(allNear(hidden, inset(bluePopup->geometry), kBlue, kTolerance)) << "another application's popup stays";
    EXPECT_TRUE(logs.contains(kIgnored + QString::number(menu->id)));
    EXPECT_TRUE(logs.contains(kIgnored + QString::number(a->topLevel)));
}

TEST_P(HiddenApplications, HiddenApplicationWithTwoWindowsAcrossTwoProcesses)
{
    ColouredApp red(QStringLiteral("redapp"), QStringLiteral("RedApp"), kRed);
    ColouredApp secondRed(QStringLiteral("redapp"), QStringLiteral("RedApp"), kRed);
    ColouredApp blue(QStringLiteral("blueapp"), QStringLiteral("BlueApp"), kBlue);
    const auto one = red.window(QRect(40, 60, 260, 200), QStringLiteral("One"));
    const auto two = red.window(QRect(340, 60, 260, 200), QStringLiteral("Two"));
    const auto three = secondRed.window(QRect(640, 60, 260, 200), QStringLiteral("Three"));
    const auto b = blue.window(QRect(200, 420, 400, 200), QStringLiteral("Blue"));
    ASSERT_TRUE(one && two && three && b);

    hide("com.example.RedApp");
    const QImage hidden = capture();
    ASSERT_FALSE(hidden.isNull());
    EXPECT_EQ(countNear(hidden, kRed, kTolerance), 0);
    EXPECT_TRUE(allNear(hidden, inset(b->geometry), kBlue, kTolerance));
    EXPECT_EQ(logs.count("[ScreenshotManager] Processing: com.example.RedApp"), 2) << "one application per process";
    QStringList ignored = logs.withPrefix(kIgnored);
    ignored.sort();
    QStringList expected{kIgnored + QString::number(one->topLevel), kIgnored + QString::number(two->topLevel),
                         kIgnored + QString::number(three->topLevel)};
    expected.sort();
    EXPECT_EQ(ignored, expected);

    const auto apps = platform->runningApplications->runningApplications();
    int redProcesses = 0;
    for (const RunningApplication& app : apps) {
        if (app.bundleIdentifier == QStringLiteral("com.example.RedApp")) {
            ++redProcesses;
            EXPECT_TRUE(app.processIdentifier == red.pid() || app.processIdentifier == secondRed.pid());
        }
    }
    EXPECT_EQ(redProcesses, 2);
}

TEST_P(HiddenApplications, UntitledWindowOfAHiddenApplicationIsLeftOutToo)
{
    // X11 windows need no name; one without is still the application's and must not leak.
    // (A window whose title cannot be read at all, one that vanished while being asked, stays
    // in: see the hidden-window collection tests.)
    ColouredApp green(QStringLiteral("greenapp"), QStringLiteral("GreenApp"), kGreen);
    const auto titled = green.window(QRect(60, 60, 300, 200), QStringLiteral("Titled"));
    const auto untitled = green.window(QRect(500, 300, 300, 200), QString());
    ASSERT_TRUE(titled && untitled);

    hide("com.example.GreenApp");
    const QImage hidden = capture();
    ASSERT_FALSE(hidden.isNull());
    EXPECT_EQ(countNear(hidden, inset(titled->geometry), kGreen, kTolerance), 0);
    EXPECT_EQ(countNear(hidden, inset(untitled->geometry), kGreen, kTolerance), 0);
    EXPECT_TRUE(logs.contains(kIgnored + QString::number(untitled->topLevel)));
    EXPECT_TRUE(logs.contains(kIgnored + QString::number(titled->topLevel)));
}

TEST_P(HiddenApplications, FlagSetWhileRecordingAppliesAtTheNextCapture)
{
    ColouredApp red(QStringLiteral("redapp"), QStringLiteral("RedApp"), kRed);
    const auto a = red.window(QRect(100, 100, 300, 200), QStringLiteral("Red"));
    ASSERT_TRUE(a);
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 1);
    ScreenshotManager& engine = capturer();
    engine.startRecording();
    ASSERT_TRUE(engine.isRunning());

    auto waitForShots = [&](qsizetype count) {
        QElapsedTimer clock;
        clock.start();
        while (shots->paths.size() < count && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return shots->paths.size() >= count;
    };
    ASSERT_TRUE(waitForShots(1));
    // Read now: a late tick and the next one can fall in the same second and share a file name.
    const QImage before = QImage(shots->paths[0]).convertToFormat(QImage::Format_RGB32);
    const qsizetype shotsBeforeHiding = shots->paths.size();
    hide("com.example.RedApp");
    ASSERT_TRUE(waitForShots(shotsBeforeHiding + 1));
    engine.stopRecording();

    const QImage after = QImage(shots->paths.last()).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(allNear(before, inset(a->geometry), kRed, kTolerance));
    EXPECT_EQ(countNear(after, kRed, kTolerance), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HiddenApplications,
                         ::testing::Values(X11WindowServer::Composition::WhereAvailable, X11WindowServer::Composition::Refused),
                         [](const ::testing::TestParamInfo<X11WindowServer::Composition>& info) {
                             return info.param == X11WindowServer::Composition::WhereAvailable ? "Composed" : "PaintedOver";
                         });

TEST(AccessibilityTrustX11, TrustedOnlyUnderAWindowManagerThatPublishesItsClients)
{
    {
        XvfbSession bare(XvfbSession::Options{QSize(320, 240), /*windowManager=*/false});
        ASSERT_TRUE(bare.isRunning()) << bare.error().toStdString();
        X11AccessibilityTrust trust(X11Connection::open());
        EXPECT_FALSE(trust.isProcessTrusted(false));
    }
    XvfbSession managed(XvfbSession::Options{QSize(320, 240), /*windowManager=*/true});
    ASSERT_TRUE(managed.isRunning()) << managed.error().toStdString();
    X11AccessibilityTrust trust(X11Connection::open());
    EXPECT_TRUE(trust.isProcessTrusted(false));
    LogCapture logs;
    EXPECT_TRUE(trust.isProcessTrusted(true));
    ASSERT_EQ(logs.messages().size(), 1) << "a request cannot prompt: it says so";
    EXPECT_TRUE(logs.messages()[0].startsWith("[X11AccessibilityTrust] "));
    EXPECT_FALSE(X11AccessibilityTrust(nullptr).isProcessTrusted(true));
}

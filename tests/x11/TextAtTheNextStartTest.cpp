// The real application, killed or quit while captures wait for their text: the next start reads
// the text of exactly the captures whose text was due.

#include "support/ApplicationProcess.h"
#include "support/DbusSession.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <signal.h>

namespace {

const QString kWrote = QStringLiteral("[ScreenshotManager] Wrote (for use) ");
const QString kRecognised = QStringLiteral("[SearchManager] Recognized text results: ");
const QString kLeftOut = QStringLiteral("[ScreenshotManager] OCR prevented (textSearchEnabled: false)");

QString dataFolder()
{
    return QDir::homePath() + QStringLiteral("/QuillotData");
}

// The screenshots (epoch seconds) that have their row in the text index; none while the
// application is in the middle of writing it.
std::optional<QSet<QString>> recordedScreenshots()
{
    QSet<QString> names;
    const QString path = dataFolder() + QStringLiteral("/text.sqlite");
    if (!QFileInfo::exists(path))
        return names;
    try {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT imagetimestamp FROM ocrresults");
        while (query.executeStep())
            names.insert(QString::fromStdString(query.getColumn(0).getString()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return names;
}

bool hasText(const QString& name)
{
    const std::optional<QSet<QString>> names = recordedScreenshots();
    return names && names->contains(name);
}

// The paths of the captures written so far, in the order written.
QStringList writtenCapturePaths(const QString& output)
{
    QStringList paths;
    for (qsizetype from = output.indexOf(kWrote); from >= 0; from = output.indexOf(kWrote, from + 1))
        paths << output.mid(from + kWrote.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    return paths;
}

// The same by their epoch seconds.
QStringList writtenCaptures(const QString& output)
{
    QStringList names;
    for (const QString& path : writtenCapturePaths(output))
        names << QFileInfo(path).completeBaseName();
    return names;
}

// Whether the output tells of a recognition of the capture `name` (from its copy or itself).
bool readAny(const QString& output, const QString& name)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("[SearchManager] performOCR: ")) && line.contains(QLatin1Char('/') + name))
            return true;
    return false;
}

// Reads the application's output until it holds `text` `count` times in all.
bool waitForOutputCount(ApplicationProcess& app, const QString& text, int count, int timeoutMs = 30000)
{
    for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired();) {
        if (app.output().count(text) >= count)
            return true;
        app.process().waitForReadyRead(50);
    }
    return false;
}

// Until the application has written `count` captures in all.
bool waitForCaptures(ApplicationProcess& app, int count)
{
    return waitForOutputCount(app, kWrote, count);
}

// A desktop whose one window is a page of text, with buses and a window manager.
struct TextDesktop {
    TextDesktop()
        : server([] {
            XvfbSession::Options options;
            options.windowManager = true;
            return options;
        }())
    {
        if (!server.isRunning())
            return;
        qputenv("DISPLAY", server.display().toUtf8());
        TestWindow::Options page;
        page.geometry = QRect(QPoint(0, 0), server.size());
        page.picture = QImage(server.size(), QImage::Format_RGB32);
        page.picture.fill(Qt::white);
        QPainter painter(&page.picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        painter.setFont(font);
        for (int line = 0; line < server.size().height() / 20; ++line)
            painter.drawText(20, 24 + line * 19, QStringLiteral("Line %1 of the quarterly report, written by the finance team").arg(line));
        painter.end();
        window = std::make_unique<TestWindow>(page);
    }

    QList<QPair<QString, QString>> environment() const
    {
        return {{QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11")},
                {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                {QStringLiteral("DISPLAY"), server.display()}};
    }

    DbusSession buses;
    XvfbSession server;
    std::unique_ptr<TestWindow> window;
};

}

// A kill that comes right after a capture is written, before anything else of it happens,
// wherever the capture falls: in the middle of a history with text, and among the very first
// captures of a new data folder. The next start reads its text, and the capture stays.
TEST(TextAtTheNextStartTest, CaptureKilledRightAfterItIsWrittenGetsItsTextAtTheNextStart)
{
    TextDesktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    ASSERT_TRUE(desktop.window && desktop.window->isValid());
    struct Case {
        const char* name;
        bool afterText;   // killed after a capture with text, or at the second capture
    };
    const Case cases[] = {{"in the middle of a history", true}, {"the second capture of a new data folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataFolder()).removeRecursively();
        Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 1);
        QString killed;
        QString killedPath;
        {
            ApplicationProcess app(desktop.environment());
            int killAt = 2;
            if (c.afterText) {
                ASSERT_TRUE(app.waitForOutput(kRecognised, 60000)) << app.output().toStdString();
                killAt = int(writtenCaptures(app.output()).size()) + 1;
            }
            ASSERT_TRUE(waitForCaptures(app, killAt)) << app.output().toStdString();
            ::kill(pid_t(app.process().processId()), SIGKILL);
            ASSERT_TRUE(app.waitForExit());
            const QStringList written = writtenCaptures(app.output());
            ASSERT_GE(written.size(), killAt);
            killed = written[killAt - 1];
            killedPath = writtenCapturePaths(app.output())[killAt - 1];
            // Not long enough for the capture's own reading: its text was due and never came.
            ASSERT_FALSE(hasText(killed)) << app.output().toStdString();
        }

        // The next start's own captures would be read beside the one looked for.
        Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 3600);
        ApplicationProcess next(desktop.environment());
        EXPECT_TRUE(waitUntil([&] { return hasText(killed); }, 60000)) << next.output().toStdString();
        next.process().terminate();
        EXPECT_TRUE(next.waitForExit());
        EXPECT_TRUE(QFileInfo::exists(killedPath)) << killedPath.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QString(killedPath).replace(QStringLiteral(".jpeg"), QStringLiteral("-tempuncompressed.jpeg"))));
    }
    Settings::shared().remove(SettingsKey::screenshotCaptureInterval);
}

// Captures taken while text search is off are never read: not after it is turned on again,
// not at the next start.
TEST(TextAtTheNextStartTest, CapturesTakenWithTextSearchOffAreNotReadOnceItIsOn)
{
    TextDesktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    ASSERT_TRUE(desktop.window && desktop.window->isValid());
    QDir(dataFolder()).removeRecursively();
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 1);
    QStringList leftOut;
    {
        ApplicationProcess app(desktop.environment());
        ASSERT_TRUE(app.waitForOutput(kRecognised, 60000)) << app.output().toStdString();
        Settings::shared().setValue(SettingsKey::textSearchEnabled, false);
        // The setting is picked up at once; the captures that follow leave recognition out.
        ASSERT_TRUE(waitForOutputCount(app, kLeftOut, 4)) << app.output().toStdString();
        app.process().terminate();
        ASSERT_TRUE(app.waitForExit());
        const QString output = app.output();
        // The captures written after the first that left recognition out.
        const QString after = output.mid(output.indexOf(kLeftOut));
        leftOut = writtenCaptures(after);
        ASSERT_GE(leftOut.size(), 3) << output.toStdString();
    }

    Settings::shared().setValue(SettingsKey::textSearchEnabled, true);
    ApplicationProcess next(desktop.environment());
    // The next start's own first capture is read after any older one left waiting.
    ASSERT_TRUE(waitForCaptures(next, 1)) << next.output().toStdString();
    const QString own = writtenCaptures(next.output()).first();
    ASSERT_TRUE(waitUntil([&] { return hasText(own); }, 60000)) << next.output().toStdString();
    next.process().terminate();
    EXPECT_TRUE(next.waitForExit());
    for (const QString& name : leftOut) {
        EXPECT_FALSE(hasText(name)) << name.toStdString();
        EXPECT_FALSE(readAny(next.output(), name)) << name.toStdString();
    }
    Settings::shared().remove(SettingsKey::screenshotCaptureInterval);
    Settings::shared().remove(SettingsKey::textSearchEnabled);
}

#include "core/Settings.h"
#include "support/ApplicationProcess.h"
#include "support/DbusSession.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <SQLiteCpp/SQLiteCpp.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>

namespace {

constexpr int kQuitWithinMs = 3000;

QString dataFolder()
{
    return QDir::homePath() + QStringLiteral("/QuillotData");
}

// Screenshots that wait for recognition, as a process that ended before reading them leaves
// them: the kept screenshot and its full-quality copy, a minute apart, yesterday. Each shows
// other text, so no reading is found in the recogniser's cache and each takes its time.
// Yields the copies' paths.
QStringList writeWaitingCopies(int count, QSize size)
{
    QStringList copies;
    const QDateTime start(QDate::currentDate().addDays(-1), QTime(10, 0));
    QImage image(size, QImage::Format_RGB32);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    for (int i = 0; i < count; ++i) {
        const QDateTime moment = start.addSecs(60 * i);
        const QString hourFolder = dataFolder() + moment.toString(QStringLiteral("'/screenshots/'yyyy/MM/dd/HH"));
        QDir().mkpath(hourFolder);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        for (int line = 0; line < size.height() / 20; ++line) {
            for (int column = 0; column < size.width() / 640; ++column) {
                painter.drawText(20 + column * 640, 24 + line * 19,
                                 QStringLiteral("Capture %1 line %2: the report is due on %3")
                                     .arg(i).arg(line).arg(moment.addDays(line + column).toString(QStringLiteral("dddd d MMMM"))));
            }
        }
        painter.end();
        const QString stem = hourFolder + QLatin1Char('/') + QString::number(moment.toSecsSinceEpoch());
        image.save(stem + QStringLiteral(".jpeg"), "JPEG", 50);
        // Well below the backlog limit, over which the oldest copies are dropped by design.
        image.save(stem + QStringLiteral("-tempuncompressed.jpeg"), "JPEG", 75);
        copies << stem + QStringLiteral("-tempuncompressed.jpeg");
    }
    return copies;
}

// The screenshots (epoch seconds) that have their row in the text index.
QSet<QString> recordedScreenshots()
{
    QSet<QString> names;
    const QString path = dataFolder() + QStringLiteral("/text.sqlite");
    if (!QFileInfo::exists(path))
        return names;
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT imagetimestamp FROM ocrresults");
    while (query.executeStep())
        names.insert(QString::fromStdString(query.getColumn(0).getString()));
    return names;
}

// The window that has the input focus once it is the application's (the window manager
// hands it over a little after the window shows); none if it does not come.
xcb_window_t waitForApplicationFocus(xcb_connection_t* c)
{
    xcb_window_t focused = XCB_NONE;
    waitUntil([&] {
        std::unique_ptr<xcb_get_input_focus_reply_t, void (*)(void*)> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), free);
        if (!focus || focus->focus <= XCB_INPUT_FOCUS_POINTER_ROOT)
            return false;
        std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> wmClass(
            xcb_get_property_reply(c, xcb_get_property(c, 0, focus->focus, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr),
            free);
        if (!wmClass)
            return false;
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                               xcb_get_property_value_length(wmClass.get()));
        if (!value.startsWith("quillot"))
            return false;
        focused = focus->focus;
        return true;
    }, 10000);
    return focused;
}

// Presses Ctrl+Q in the application's window, as the user does to quit from the menu.
bool pressQuitShortcut(const QString& display)
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(display.toUtf8().constData(), nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int keycodeCount = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, void (*)(void*)> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(keycodeCount)), nullptr), free);
    const xcb_window_t window = waitForApplicationFocus(c);
    if (!mapping || window == XCB_NONE)
        return false;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    constexpr xcb_keysym_t kLetterQ = 0x71;
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < keycodeCount && !keycode; ++i) {
        if (keysyms[i * mapping->keysyms_per_keycode] == kLetterQ)
            keycode = xcb_keycode_t(setup->min_keycode + i);
    }
    if (!keycode)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event {};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = root;
        event.event = window;
        event.child = XCB_NONE;
        event.state = XCB_MOD_MASK_CONTROL;
        event.same_screen = 1;
        xcb_send_event(c, 1, window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
    return true;
}

enum class QuitBy { signal, menu };

struct QuitCase {
    const char* name;
    QuitBy quitBy;
    int waitingCopies;
    // One large screen takes seconds to read: the quit surely comes while it is read.
    QSize screenSize;
};

}

// A quit while recognitions run ends the process within seconds, successfully, and every
// copy waiting for recognition is either read into the text index or still on disk for the
// next start.
TEST(ApplicationQuitTest, QuitDuringRecognitionEndsInSecondsAndKeepsEveryCopy)
{
    DbusSession buses;
    ASSERT_TRUE(buses.isReady()) << buses.errorText().toStdString();
    XvfbSession::Options options;
    options.windowManager = true;
    XvfbSession server(options);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();

    const QuitCase cases[] = {
        {"SIGTERM, one recognition", QuitBy::signal, 1, {3840, 2160}},
        {"SIGTERM, 300 copies waiting", QuitBy::signal, 300, {1280, 800}},
        {"menu Quit, one recognition", QuitBy::menu, 1, {3840, 2160}},
        {"menu Quit, 300 copies waiting", QuitBy::menu, 300, {1280, 800}},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataFolder()).removeRecursively();
        const QStringList copies = writeWaitingCopies(c.waitingCopies, c.screenSize);

        ApplicationProcess app({{QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11")},
                                {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                {QStringLiteral("DISPLAY"), server.display()}});
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[SearchManager] performOCR: "))) << app.output().toStdString();
        if (c.quitBy == QuitBy::menu) {
            // Without a tray the main window opens at start and takes the focus.
            ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Quillot] No system tray")));
            ASSERT_TRUE(app.waitForOutput(QStringLiteral("main_view_appear"))) << app.output().toStdString();
        }

        QElapsedTimer quitting;
        quitting.start();
        if (c.quitBy == QuitBy::signal) {
            ::kill(pid_t(app.process().processId()), SIGTERM);
        } else {
            // A synthetic key can come before the window manager and the application agree
            // on the active window, and is then lost; the time counts from the press that quit.
            for (int attempt = 0; attempt < 5; ++attempt) {
                quitting.restart();
                ASSERT_TRUE(pressQuitShortcut(server.display()));
                if (app.waitForOutput(QStringLiteral("[Quillot] Quit chosen in the menu, quitting"), 1000))
                    break;
            }
        }
        const bool exited = app.waitForExit(kQuitWithinMs + 2000);
        const qint64 quitMs = quitting.elapsed();
        ASSERT_TRUE(exited) << app.output().toStdString();
        EXPECT_LE(quitMs, kQuitWithinMs);
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();

        const QSet<QString> recorded = recordedScreenshots();
        int stillWaiting = 0;
        QStringList lost;
        for (const QString& copy : copies) {
            const QString screenshot = QFileInfo(copy).fileName().remove(QStringLiteral("-tempuncompressed.jpeg"));
            if (QFileInfo::exists(copy))
                ++stillWaiting;
            else if (!recorded.contains(screenshot))
                lost << screenshot;
        }
        EXPECT_TRUE(lost.isEmpty()) << "lost: " << lost.join(QLatin1Char(' ')).toStdString() << "\n"
                                    << app.output().toStdString();
        // The quit came while the copies were being read, not after.
        EXPECT_GT(stillWaiting, 0);
    }
}

// A kill that comes right after a capture is written, before its full-quality copy is, leaves
// the capture with neither text nor copy: the next start reads its text from the capture.
TEST(ApplicationQuitTest, CaptureKilledBeforeItsCopyGetsItsTextAtTheNextStart)
{
    DbusSession buses;
    ASSERT_TRUE(buses.isReady()) << buses.errorText().toStdString();
    XvfbSession::Options options;
    options.size = QSize(3840, 2160);
    options.windowManager = true;
    XvfbSession server(options);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    qputenv("DISPLAY", server.display().toUtf8());
    // A whole screen of text: its copy takes a while to encode, and there is text to find.
    TestWindow::Options page;
    page.geometry = QRect(QPoint(0, 0), options.size);
    page.picture = QImage(options.size, QImage::Format_RGB32);
    page.picture.fill(Qt::white);
    {
        QPainter painter(&page.picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        painter.setFont(font);
        for (int line = 0; line < options.size.height() / 20; ++line)
            painter.drawText(20, 24 + line * 19, QStringLiteral("Line %1 of the quarterly report, written by the finance team").arg(line));
    }
    TestWindow window(page);
    ASSERT_TRUE(window.isValid());
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 1);
    const QList<QPair<QString, QString>> environment = {{QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11")},
                                                        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                                        {QStringLiteral("DISPLAY"), server.display()}};
    const QString wrote = QStringLiteral("[ScreenshotManager] Wrote (for use) ");

    // The kill must fall between the two writes; one that comes after the copy's is tried again.
    QString capture;
    for (int attempt = 0; attempt < 5 && capture.isEmpty(); ++attempt) {
        ApplicationProcess app(environment);
        // A capture with text first: the captures after it are the ones still to read.
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[SearchManager] Recognized text results: "), 60000)) << app.output().toStdString();
        const int captures = int(app.output().count(wrote));
        QString output;
        for (QDeadlineTimer deadline(20000); (output = app.output()).count(wrote) <= captures && !deadline.hasExpired();)
            app.process().waitForReadyRead(50);
        ::kill(pid_t(app.process().processId()), SIGKILL);
        ASSERT_TRUE(app.waitForExit());
        const int from = int(output.lastIndexOf(wrote));
        ASSERT_GE(from, 0) << output.toStdString();
        const QString path = output.mid(from + wrote.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!QFileInfo::exists(QString(path).replace(QStringLiteral(".jpeg"), QStringLiteral("-tempuncompressed.jpeg"))))
            capture = path;
    }
    ASSERT_FALSE(capture.isEmpty()) << "no kill came between a capture and its copy";
    const QString name = QFileInfo(capture).completeBaseName();
    ASSERT_FALSE(recordedScreenshots().contains(name));

    ApplicationProcess next(environment);
    const auto recorded = [&] {
        try {
            return recordedScreenshots().contains(name);
        } catch (const std::exception&) {
            // Read while the application writes it: asked again.
            return false;
        }
    };
    EXPECT_TRUE(waitUntil(recorded, 60000)) << next.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(capture));
    next.process().terminate();
    EXPECT_TRUE(next.waitForExit());
    Settings::shared().remove(SettingsKey::screenshotCaptureInterval);
}

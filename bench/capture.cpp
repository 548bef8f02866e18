// One capture tick on the real X11 backend against the least it could cost.
//
//   build/bench/capture [runs] [left-out|recognition]   (default 50 runs per screen size;
//                                           "left-out": only the comparison of the two left-out
//                                           paths; "recognition": only the tick with
//                                           recognition running beside it)
//
// Starts its own Xvfb (with openbox and a few windows with text and pictures) at 1920x1080
// and at 3840x2160, in a private HOME. For each size it times, as medians over the runs:
//   tick:  window list, composite image (server grab, stacking order, root grab), JPEG at 0.5,
//          JPEG at 1.0, the two atomic writes, and their total; and the engine's whole
//          takeScreenshot (logging and the usage record included, standard output silenced,
//          beside an open application store as in the application);
//   hidden: the engine's tick with 30 more windows, first with nothing hidden, then with the 10
//          applications holding them (3 windows each) hidden: the time hiding adds per tick
//          (goal: under 5 ms at 1920x1080);
//   left out: 10 kept windows and 3 left-out ones (two application windows and a menu) on a
//          screen of its own: the composite image with the left-out windows replaced by what
//          lies beneath them (Composite) beside the same image with them painted black (the
//          anchor), each with how long it held the X server grabbed (goal: at most 5 ms added
//          at 1920x1080, the grab no longer than the anchor's);
//   floor: one bare MIT-SHM grab of the root plus one libjpeg-turbo encode at 0.5 and one at
//          1.0 of the same pixels (same library settings as the encoder: fast DCT, 4:2:0 below
//          quality 90 and 4:4:4 from there on), with a reused handle and output buffer.
// and prints tick / floor and engine / floor. Goal: at most 1.3 for both.
//
// "recognition": the engine's takeScreenshot as the application runs it, a capture every
// 250 ms with the event loop turning in between, each handing its copy on: first alone (no
// recognition starts), then with the recognition worker kept busy reading text-heavy screens
// the whole time (as when it has a backlog) and the captures' own copies recognised too, each
// beside the floor measured between the same ticks; with the time the X server was held
// grabbed. Goal: takeScreenshot / floor <= 1.3, alone and with recognition running.
//
// The engine takes no second capture within one second (both would have the same name): the
// engine's clock here gives every tick a second of its own, so each loop times whole captures.

#include "capture/AppInfo.h"
#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "capture/UsageManager.h"
#include "capture/RecognitionQueue.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "core/LargeBlocks.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ShmSegment.h"
#include "platform/linux/X11WindowServer.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"
#include "support/TemporaryHome.h"

#include <turbojpeg.h>
#include <xcb/shm.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kHiddenApps = 10;
constexpr int kWindowsPerHiddenApp = 3;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Stopwatch {
public:
    Stopwatch() { m_clock.start(); }
    // Milliseconds since the last lap.
    double lap()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double ms = double(now - m_last) / 1e6;
        m_last = now;
        return ms;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

// Something like a document: many lines of text on white, a few coloured words.
QImage documentPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(12, size.height() / 60));
    p.setFont(font);
    const int lineHeight = font.pixelSize() * 3 / 2;
    auto* random = QRandomGenerator::global();
    const QString words[] = {QStringLiteral("capture"), QStringLiteral("history"), QStringLiteral("window"), QStringLiteral("screen"),
                             QStringLiteral("the"), QStringLiteral("of"), QStringLiteral("search"), QStringLiteral("timeline"),
                             QStringLiteral("Quillot"), QStringLiteral("1234"), QStringLiteral("notes"), QStringLiteral("and")};
    for (int y = lineHeight; y < size.height(); y += lineHeight) {
        QString line;
        while (line.size() * font.pixelSize() / 2 < size.width() - 40)
            line += words[random->bounded(12)] + QLatin1Char(' ');
        p.setPen(random->bounded(8) == 0 ? QColor(30, 90, 200) : QColor(30, 30, 30));
        p.drawText(12, y, line);
    }
    return image;
}

// Something like a web page: a gradient banner, coloured blocks, a noisy "photo", text.
QImage pagePicture(QSize size)
{
    QImage image = documentPicture(size);
    QPainter p(&image);
    QLinearGradient banner(0, 0, size.width(), 0);
    banner.setColorAt(0, QColor(40, 80, 160));
    banner.setColorAt(1, QColor(200, 60, 120));
    p.fillRect(0, 0, size.width(), size.height() / 8, banner);
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 6; ++i)
        p.fillRect(size.width() * i / 6 + 8, size.height() / 6, size.width() / 6 - 16, size.height() / 10,
                   QColor::fromHsv(i * 60, 160, 220));
    const QRect photo(size.width() / 2, size.height() / 3, size.width() / 3, size.height() / 3);
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x) {
            const int base = 90 + (x - photo.left()) * 100 / photo.width();
            line[x] = qRgb(base + random->bounded(40), base / 2 + random->bounded(40), 160 - base / 3 + random->bounded(40));
        }
    }
    return image;
}

// A terminal: light text on dark.
QImage terminalPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(24, 24, 28));
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(std::max(11, size.height() / 40));
    p.setFont(font);
    p.setPen(QColor(200, 220, 200));
    for (int y = font.pixelSize() + 4, i = 0; y < size.height(); y += font.pixelSize() + 4, ++i)
        p.drawText(8, y, QStringLiteral("$ make -j8 && ./run --verbose --line %1 -- all good here").arg(i));
    return image;
}

// The floor's own pieces: a segment attached once, a compressor and an output buffer kept.
class Floor {
public:
    Floor(std::shared_ptr<X11Connection> connection, QSize size)
        : m_connection(std::move(connection))
        , m_size(size)
        , m_segment(X11ShmSegment::create(m_connection, std::size_t(size.width()) * std::size_t(size.height()) * 4))
        , m_handle(tjInitCompress())
        , m_bufferSize(tjBufSize(size.width(), size.height(), TJSAMP_444))
        , m_buffer(tjAlloc(int(m_bufferSize)))
    {
    }
    ~Floor()
    {
        tjFree(m_buffer);
        tjDestroy(m_handle);
    }
    bool valid() const { return m_segment && m_handle && m_buffer; }

    bool grab()
    {
        xcb_connection_t* c = m_connection->get();
        const auto cookie = xcb_shm_get_image(c, m_connection->root(), 0, 0, uint16_t(m_size.width()), uint16_t(m_size.height()), ~0u,
                                              XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->serverSegment(), 0);
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
        return reply != nullptr;
    }

    unsigned long encode(float quality)
    {
        const int q = TurboJpegEncoder::libraryQuality(quality);
        unsigned char* out = m_buffer;
        unsigned long outSize = m_bufferSize;
        tjCompress2(m_handle, m_segment->data(), m_size.width(), m_size.width() * 4, m_size.height(), TJPF_BGRX, &out, &outSize,
                    q >= 90 ? TJSAMP_444 : TJSAMP_420, q, TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
        return outSize;
    }

private:
    std::shared_ptr<X11Connection> m_connection;
    QSize m_size;
    std::shared_ptr<X11ShmSegment> m_segment;
    tjhandle m_handle;
    unsigned long m_bufferSize;
    unsigned char* m_buffer;
};

// A second of its own for every tick, from now on: the engine skips a tick in the second of
// the one before, and a loop of those would time the skip.
class SecondPerTick final : public Clock {
public:
    QDateTime now() const override { return m_start.addSecs(m_ticks.load()); }
    void nextTick() { ++m_ticks; }

private:
    const QDateTime m_start = QDateTime::currentDateTime();
    std::atomic<qint64> m_ticks{0};
};

// The platform's clock replaced by one that gives every tick its own second.
SecondPerTick& giveEachTickItsOwnSecond(Platform& platform)
{
    auto clock = std::make_unique<SecondPerTick>();
    SecondPerTick& ticks = *clock;
    platform.clock = std::move(clock);
    return ticks;
}

// Standard output off while the engine logs its lines.
class SilencedStdout {
public:
    SilencedStdout()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        FILE* devNull = std::fopen("/dev/null", "w");
        dup2(fileno(devNull), 1);
        std::fclose(devNull);
    }
    ~SilencedStdout()
    {
        std::fflush(stdout);
        dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Another client of the same X server asking it something over and over: the longest its
// answers take while a capture runs is how long the capture kept other clients waiting.
class Bystander {
public:
    Bystander()
        : m_connection(X11Connection::open())
        , m_thread([this] { run(); })
    {
    }
    ~Bystander()
    {
        m_stop = true;
        m_thread.join();
    }
    bool valid() const { return m_connection != nullptr; }

    // The longest wait since the last call, once the question in flight has been answered.
    double takeLongestMs()
    {
        const uint64_t seen = m_rounds.load();
        while (m_connection && m_rounds.load() < seen + 2)
            std::this_thread::yield();
        return double(m_longestNs.exchange(0)) / 1e6;
    }

private:
    void run()
    {
        if (!m_connection)
            return;
        xcb_connection_t* c = m_connection->get();
        QElapsedTimer clock;
        clock.start();
        while (!m_stop) {
            const qint64 start = clock.nsecsElapsed();
            XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            const int64_t took = clock.nsecsElapsed() - start;
            int64_t longest = m_longestNs.load();
            while (took > longest && !m_longestNs.compare_exchange_weak(longest, took)) {
            }
            ++m_rounds;
        }
    }

    std::shared_ptr<X11Connection> m_connection;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_longestNs{0};
    std::atomic<uint64_t> m_rounds{0};
    std::thread m_thread;
};

// A private X server with openbox, or none (said on standard output).
std::unique_ptr<XvfbSession> startServer(QSize size)
{
    auto x = std::make_unique<XvfbSession>(XvfbSession::Options{size, /*windowManager=*/true, 15000});
    if (x->isRunning())
        return x;
    std::printf("%dx%d: no X server: %s\n", size.width(), size.height(), qPrintable(x->error()));
    return nullptr;
}

// The image with three windows left out, composed and painted over, alternating run by run.
void compareLeftOutPaths(QSize size, int runs)
{
    const std::unique_ptr<XvfbSession> x = startServer(size);
    if (!x)
        return;
    const int w = size.width();
    const int h = size.height();
    const auto ratio = [] { return 1.0; };
    // Made before the windows, as the application runs before them.
    X11WindowServer composed(X11Connection::open(), ratio, X11WindowServer::Composition::WhereAvailable);
    X11WindowServer paintedOver(X11Connection::open(), ratio, X11WindowServer::Composition::Refused);
    if (!composed.composes()) {
        std::printf("%dx%d: no Composite extension\n", w, h);
        return;
    }

    std::vector<std::unique_ptr<TestWindow>> windows;
    auto open = [&](QRect geometry, QImage picture, QColor colour, const QString& cls, bool popup = false) {
        TestWindow::Options o;
        o.geometry = geometry;
        o.picture = std::move(picture);
        o.colour = colour;
        o.wmClassInstance = cls.toLower();
        o.wmClassName = cls;
        o.title = cls;
        o.overrideRedirect = popup;
        windows.push_back(std::make_unique<TestWindow>(o));
        return windows.back().get();
    };
    // Ten kept windows in a cascade over the whole screen.
    for (int i = 0; i < 10; ++i) {
        const QRect g(i % 5 * w / 10, i / 5 * h / 3 + i % 5 * h / 40, w / 2, h / 2);
        const QImage picture = i % 3 == 0 ? documentPicture(g.size()) : i % 3 == 1 ? pagePicture(g.size()) : terminalPicture(g.size());
        open(g, picture, QColor(), QStringLiteral("Kept%1").arg(i));
    }
    // A chat window, a password manager and an open menu, over kept windows and the desktop.
    const QColor hiddenColour(250, 0, 250);
    const TestWindow* hidden[] = {
        open(QRect(w * 3 / 5, h / 10, w / 4, h / 2), QImage(), hiddenColour, QStringLiteral("Chat")),
        open(QRect(w / 8, h / 2, w / 5, h / 3), QImage(), hiddenColour, QStringLiteral("Passwords")),
        open(QRect(w / 2, h * 2 / 3, w / 10, h / 4), QImage(), hiddenColour, QStringLiteral("Menu"), true),
    };
    for (const auto& window : windows) {
        if (!window->isValid()) {
            std::printf("%dx%d: a window did not show\n", w, h);
            return;
        }
    }
    std::vector<uint32_t> kept;
    for (const OnScreenWindow& window : composed.onScreenWindows()) {
        if (std::none_of(std::begin(hidden), std::end(hidden), [&](const TestWindow* t) { return t->topLevel() == window.number; }))
            kept.push_back(window.number);
    }

    std::map<std::string, std::vector<double>> ms;
    int leaked = 0;
    Bystander bystander;
    for (int run = -1; run < runs; ++run) {
        for (X11WindowServer* server : {&composed, &paintedOver}) {
            const char* name = server == &composed ? "composed" : "paintedOver";
            bystander.takeLongestMs();
            Stopwatch t;
            const std::optional<QImage> image = server->compositeImage(infiniteRect(), kept, CaptureResolution::Best);
            const double total = t.lap();
            const double waited = bystander.takeLongestMs();
            if (!image) {
                std::printf("%dx%d: no image\n", w, h);
                return;
            }
            if (run < 0) {
                const QImage rgb = image->convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < rgb.height(); ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
                    leaked += int(std::count(line, line + rgb.width(), hiddenColour.rgb()));
                }
                continue;
            }
            ms[name].push_back(total);
            ms[std::string(name) + "Grab"].push_back(double(server->lastServerGrabNs()) / 1e6);
            ms[std::string(name) + "Waited"].push_back(waited);
        }
    }
    const auto largest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("\n%dx%d, 10 kept and 3 left-out windows, %d runs, medians in ms\n", w, h, runs);
    for (const char* name : {"paintedOver", "composed"}) {
        const std::string n(name);
        std::printf("  %-22s image %.2f, server grabbed %.2f (longest %.2f), another client waited %.2f (longest %.2f)\n",
                    n == "composed" ? "composed:" : "painted over (anchor):", median(ms[n]), median(ms[n + "Grab"]),
                    largest(ms[n + "Grab"]), median(ms[n + "Waited"]), largest(ms[n + "Waited"]));
    }
    std::printf("  composed / painted over = %.2f (added %.2f ms; goal <= 5 at 1920x1080); grab %.2f x, other client's wait %.2f x "
                "the anchor's\n",
                median(ms["composed"]) / median(ms["paintedOver"]), median(ms["composed"]) - median(ms["paintedOver"]),
                median(ms["composedGrab"]) / median(ms["paintedOverGrab"]), median(ms["composedWaited"]) / median(ms["paintedOverWaited"]));
    std::printf("  left-out colour pixels in the first images: %d (must be 0)\n", leaked);
}

// An editor, a browser, a terminal and a popup; false (said on standard output) when one did
// not show.
bool openDesktop(QSize size, std::vector<std::unique_ptr<TestWindow>>& windows)
{
    const int w = size.width();
    const int h = size.height();
    auto open = [&](QRect geometry, QImage picture, const char* cls, bool popup = false) {
        TestWindow::Options o;
        o.geometry = geometry;
        o.picture = std::move(picture);
        o.wmClassInstance = QString::fromLatin1(cls).toLower();
        o.wmClassName = QString::fromLatin1(cls);
        o.title = QString::fromLatin1(cls);
        o.overrideRedirect = popup;
        windows.push_back(std::make_unique<TestWindow>(o));
    };
    open(QRect(0, 0, w * 3 / 5, h * 9 / 10), documentPicture(QSize(w * 3 / 5, h * 9 / 10)), "Editor");
    open(QRect(w * 2 / 5, h / 20, w * 3 / 5 - 4, h * 4 / 5), pagePicture(QSize(w * 3 / 5 - 4, h * 4 / 5)), "Browser");
    open(QRect(w / 10, h / 2, w * 2 / 5, h * 2 / 5), terminalPicture(QSize(w * 2 / 5, h * 2 / 5)), "Terminal");
    open(QRect(w / 2, h / 3, w / 6, h / 5), terminalPicture(QSize(w / 6, h / 5)), "Popup", true);
    for (const auto& window : windows) {
        if (!window->isValid()) {
            std::printf("%dx%d: a window did not show\n", w, h);
            return false;
        }
    }
    return true;
}

QString loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll().trimmed()) : QStringLiteral("?");
}

// In the application a copy lives only until its recognition, soon after its tick. Held here
// instead, they would pile up hundreds of megabytes at 4K that the kernel then writes back
// under the later ticks, which would time the bench's holding rather than the tick.
void dropWaitingCopies()
{
    QDirIterator it(rootPath() + QStringLiteral("/screenshots"), {QStringLiteral("*") + QLatin1String(DataFolder::kTempSuffix) + QStringLiteral(".jpeg")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

// The engine's tick beside the floor, first alone, then with the recognition worker busy.
void runBesideRecognition(QSize size, int runs)
{
    constexpr int kIntervalMs = 250;
    const std::unique_ptr<XvfbSession> x = startServer(size);
    if (!x)
        return;
    std::vector<std::unique_ptr<TestWindow>> windows;
    if (!openDesktop(size, windows))
        return;
    std::unique_ptr<Platform> platform = Platform::createLinux();
    SecondPerTick& clock = giveEachTickItsOwnSecond(*platform);
    auto* server = dynamic_cast<X11WindowServer*>(platform->windowServer.get());
    Floor floor(X11Connection::open(), size);
    if (!floor.valid() || !server) {
        std::printf("%dx%d: no MIT-SHM for the floor\n", size.width(), size.height());
        return;
    }
    PrivateFiles::makeFolders(rootPath());
    UsageManager applicationStore;
    auto manager = std::make_unique<ScreenshotManager>(*platform, &applicationStore);
    manager->stopRecording();

    // Text-heavy screens, each new to the recogniser (no cache), read one after another on the
    // application's recognition worker for as long as `busy` holds.
    TesseractTextRecognizer uncached(TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast),
                                     TesseractTextRecognizer::profileFor(TextRecognizer::Level::accurate), QString(), nullptr);
    const QImage page = documentPicture(size / 2);
    std::atomic<bool> busy{false};
    std::atomic<bool> busyEnded{true};
    std::atomic<int> busyRecognitions{0};
    std::function<void()> recognizeAgain = [&] {
        if (busy) {
            QString error;
            uncached.recognize(page, TextRecognizer::Request{}, &error);
            ++busyRecognitions;
        }
        // Asked again only while the bench still wants it busy; the last one says it ended,
        // before the worker and the platform go.
        if (busy)
            platform->recognitionTasks().runAfter(0, recognizeAgain);
        else
            busyEnded = true;
    };

    std::printf("\n%dx%d, a capture every %d ms, %d runs each, medians in ms; load average %s\n", size.width(), size.height(),
                kIntervalMs, runs, qPrintable(loadAverage()));
    for (const bool withRecognition : {false, true}) {
        busy = withRecognition;
        if (withRecognition) {
            // The copies that waited are recognised now, beside the busy worker.
            manager->recognitionQueue().release();
            busyEnded = false;
            platform->recognitionTasks().runAfter(0, recognizeAgain);
        } else {
            // Alone: the captures' copies wait, and no recognition starts.
            manager->recognitionQueue().holdForMove();
        }
        std::vector<double> engine, floorMs, grabbed;
        for (int run = -2; run < runs; ++run) {
            QElapsedTimer interval;
            interval.start();
            while (interval.elapsed() < kIntervalMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(2);
            }
            // Taking turns with the floor, so neither always follows the other.
            double tick = 0;
            double least = 0;
            for (int i = 0; i < 2; ++i) {
                if ((i + run) % 2 == 0) {
                    clock.nextTick();
                    SilencedStdout quiet;
                    Stopwatch t;
                    manager->takeScreenshot();
                    tick = t.lap();
                } else {
                    Stopwatch f;
                    floor.grab();
                    floor.encode(0.5f);
                    floor.encode(1.0f);
                    least = f.lap();
                }
            }
            if (!withRecognition)
                dropWaitingCopies();
            if (run < 0)
                continue;
            engine.push_back(tick);
            grabbed.push_back(double(server->lastServerGrabNs()) / 1e6);
            floorMs.push_back(least);
        }
        std::printf("  %s: takeScreenshot %.2f (server grabbed %.2f), floor %.2f: takeScreenshot / floor = %.2f (goal <= 1.3)\n",
                    withRecognition ? "recognition running" : "alone", median(engine), median(grabbed), median(floorMs),
                    median(engine) / median(floorMs));
        std::fflush(stdout);
    }
    busy = false;
    // The busy worker ends before the engine and the platform it uses.
    while (!busyEnded)
        QThread::msleep(5);
    std::printf("  recognitions beside: %d; load average %s\n", busyRecognitions.load(), qPrintable(loadAverage()));
    manager.reset();
    // Waits for the recognition under way.
    platform.reset();
    QDir(QDir::homePath() + QStringLiteral("/QuillotData")).removeRecursively();
}

void runSize(QSize size, int runs)
{
    const std::unique_ptr<XvfbSession> x = startServer(size);
    if (!x)
        return;
    const int w = size.width();
    const int h = size.height();
    std::vector<std::unique_ptr<TestWindow>> windows;
    if (!openDesktop(size, windows))
        return;

    std::unique_ptr<Platform> platform = Platform::createLinux();
    SecondPerTick& clock = giveEachTickItsOwnSecond(*platform);
    WindowServer& server = *platform->windowServer;
    ImageEncoder& encoder = *platform->imageEncoder;
    Floor floor(X11Connection::open(), size);
    if (!floor.valid()) {
        std::printf("%dx%d: no MIT-SHM for the floor\n", w, h);
        return;
    }
    const QString folder = QDir::homePath() + QStringLiteral("/bench");
    PrivateFiles::makeFolders(folder);

    std::map<std::string, std::vector<double>> ms;
    std::size_t bytes05 = 0;
    std::size_t bytes10 = 0;
    // One warm-up round, not counted.
    for (int run = -1; run < runs; ++run) {
        Stopwatch t;
        std::vector<uint32_t> kept;
        for (const OnScreenWindow& window : server.onScreenWindows())
            kept.push_back(window.number);
        const double list = t.lap();
        std::optional<QImage> image = server.compositeImage(infiniteRect(), kept, CaptureResolution::Best);
        const double composite = t.lap();
        const std::optional<QByteArray> jpeg05 = encoder.encodeJpeg(*image, 0.5f);
        const double encode05 = t.lap();
        const std::optional<QByteArray> jpeg10 = encoder.encodeJpeg(*image, 1.0f);
        const double encode10 = t.lap();
        PrivateFiles::writeAtomically(folder + QStringLiteral("/tick.jpeg"), *jpeg05);
        PrivateFiles::writeAtomically(folder + QStringLiteral("/tick-tempuncompressed.jpeg"), *jpeg10);
        const double write = t.lap();
        image.reset();

        Stopwatch f;
        floor.grab();
        const double floorGrab = f.lap();
        floor.encode(0.5f);
        const double floorEncode05 = f.lap();
        floor.encode(1.0f);
        const double floorEncode10 = f.lap();

        if (run < 0)
            continue;
        bytes05 = std::size_t(jpeg05->size());
        bytes10 = std::size_t(jpeg10->size());
        ms["list"].push_back(list);
        ms["composite"].push_back(composite);
        ms["encode05"].push_back(encode05);
        ms["encode10"].push_back(encode10);
        ms["write"].push_back(write);
        ms["tick"].push_back(list + composite + encode05 + encode10 + write);
        ms["floorGrab"].push_back(floorGrab);
        ms["floorEncode05"].push_back(floorEncode05);
        ms["floorEncode10"].push_back(floorEncode10);
        ms["floor"].push_back(floorGrab + floorEncode05 + floorEncode10);
    }

    // The application's own usage store stays open beside the captures' records, as it does in
    // the application once the data folder exists.
    PrivateFiles::makeFolders(rootPath());
    UsageManager applicationStore;

    // The engine's own tick, end to end.
    {
        ScreenshotManager manager(*platform, &applicationStore);
        manager.stopRecording();
        SilencedStdout quiet;
        for (int run = -1; run < runs; ++run) {
            clock.nextTick();
            Stopwatch t;
            manager.takeScreenshot();
            if (run >= 0)
                ms["engine"].push_back(t.lap());
        }
        // The capture's usage record alone: its own store opened, one row, closed.
        for (int run = -1; run < runs; ++run) {
            Stopwatch t;
            UsageManager(nullptr).addRecord(QStringLiteral("org.example.Bench"), QString::number(1700000000 + run));
            if (run >= 0)
                ms["usage"].push_back(t.lap());
        }
    }

    // Ten hidden applications holding three windows each (each its own process id): the time
    // leaving them out adds to the engine's tick, beside the same screen with nothing hidden.
    {
        for (int app = 0; app < kHiddenApps; ++app) {
            for (int i = 0; i < kWindowsPerHiddenApp; ++i) {
                TestWindow::Options o;
                o.geometry = QRect(20 + (app % 5) * (w / 5) + i * 24, 20 + (app / 5) * (h / 2) + i * 24, w / 8, h / 8);
                o.colour = QColor::fromHsv(app * 30, 180, 220);
                o.wmClassInstance = QStringLiteral("hiddenbench%1").arg(app);
                o.wmClassName = QStringLiteral("HiddenBench%1").arg(app);
                o.title = QStringLiteral("Window %1").arg(i);
                o.pid = uint32_t(400000 + app);
                windows.push_back(std::make_unique<TestWindow>(o));
            }
        }
        // Recognition hand-offs would load the machine more and more as runs go on: off here,
        // and the two cases alternate so that both see the same conditions.
        Settings::shared().setValue(SettingsKey::textSearchEnabled, false);
        ScreenshotManager manager(*platform, &applicationStore);
        manager.stopRecording();
        SilencedStdout quiet;
        auto hideAll = [](bool hidden) {
            for (int app = 0; app < kHiddenApps; ++app)
                AppInfo{QString(), QString(), QStringLiteral("HiddenBench%1").arg(app), QString()}.setBlacklisted(hidden);
        };
        for (int run = -1; run < runs; ++run) {
            for (const bool hidden : {false, true}) {
                hideAll(hidden);
                clock.nextTick();
                Stopwatch t;
                manager.takeScreenshot();
                if (run >= 0)
                    ms[hidden ? "engineHidden" : "engineVisible"].push_back(t.lap());
            }
        }
        for (int app = 0; app < kHiddenApps; ++app)
            Settings::shared().remove(AppInfo::hideFlagKey(QStringLiteral("HiddenBench%1").arg(app)));
        Settings::shared().remove(SettingsKey::textSearchEnabled);
    }
    QDir(QDir::homePath() + QStringLiteral("/QuillotData")).removeRecursively();

    const double tick = median(ms["tick"]);
    const double floorTotal = median(ms["floor"]);
    std::printf("\n%dx%d, %d runs, medians in ms (MIT-SHM: %s)\n", w, h, runs,
                dynamic_cast<X11WindowServer*>(&server) && dynamic_cast<X11WindowServer*>(&server)->usesSharedMemory() ? "yes" : "no");
    std::printf("  tick:  list %.2f  composite %.2f  encode@0.5 %.2f  encode@1.0 %.2f  write %.2f  = total %.2f\n",
                median(ms["list"]), median(ms["composite"]), median(ms["encode05"]), median(ms["encode10"]), median(ms["write"]), tick);
    std::printf("  floor: grab %.2f  encode@0.5 %.2f  encode@1.0 %.2f  = total %.2f\n", median(ms["floorGrab"]),
                median(ms["floorEncode05"]), median(ms["floorEncode10"]), floorTotal);
    std::printf("  engine takeScreenshot (logging included): %.2f, of which the usage record about %.2f\n", median(ms["engine"]),
                median(ms["usage"]));
    std::printf("  JPEG sizes: %.0f KiB at 0.5, %.0f KiB at 1.0\n", double(bytes05) / 1024, double(bytes10) / 1024);
    std::printf("  with %d more windows, no recognition copy: engine %.2f, with %d apps x %d windows hidden %.2f: added %.2f ms per "
                "tick (goal < 5)\n",
                kHiddenApps * kWindowsPerHiddenApp, median(ms["engineVisible"]), kHiddenApps, kWindowsPerHiddenApp,
                median(ms["engineHidden"]), median(ms["engineHidden"]) - median(ms["engineVisible"]));
    std::printf("  tick / floor = %.2f   engine takeScreenshot / floor = %.2f   (goal for both: <= 1.3)\n", tick / floorTotal,
                median(ms["engine"]) / floorTotal);
}
}

int main(int argc, char** argv)
{
    // As the application does.
    LargeBlocks::keepForReuse();
    // Never the user's own home, display or settings.
    TemporaryHome home;
    if (!home.isValid())
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");

    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const bool onlyLeftOut = argc > 2 && std::strcmp(argv[2], "left-out") == 0;
    const bool onlyRecognition = argc > 2 && std::strcmp(argv[2], "recognition") == 0;
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
        if (onlyRecognition) {
            runBesideRecognition(size, runs);
            continue;
        }
        if (!onlyLeftOut)
            runSize(size, runs);
        compareLeftOutPaths(size, runs);
    }
    return 0;
}

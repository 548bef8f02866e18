// Recording with text recognition over minutes: does recognition keep up, and what does it
// cost the process?
//
//   build/bench/recognition [interval seconds=1] [minutes=4] [--unbounded]
//
// Starts its own Xvfb at 1920x1080 with openbox and text-heavy windows (a document, a page,
// terminals), in a private HOME, and runs the real engine on the Linux backend with the
// Tesseract recogniser at the given capture interval. Every sample (10 s, or one interval
// when longer) prints: captures, recognitions, dropped copies, copies waiting (count and MB),
// copies on disk (MB), the process's CPU over the sample (100% = one core) and its RSS.
// At the end, the steady state over the second half: CPU, RSS, backlog and how fast the
// backlog grows. --unbounded runs the queue as recognition ran before it was bounded (two at
// once, nothing dropped), as the anchor to compare with.

#include "capture/RecognitionQueue.h"
#include "capture/ScreenshotManager.h"
#include "capture/CaptureLeftovers.h"
#include "capture/DataFolder.h"
#include "capture/FolderWalk.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "support/TemporaryHome.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// Lines of words, like an editor or a mail list: what makes recognition slow.
QImage textPicture(QSize size, int pixelSize, QColor background, QColor ink)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(ink);
    const QString words[] = {QStringLiteral("capture"), QStringLiteral("history"), QStringLiteral("window"), QStringLiteral("screen"),
                             QStringLiteral("the"), QStringLiteral("of"), QStringLiteral("search"), QStringLiteral("timeline"),
                             QStringLiteral("Quillot"), QStringLiteral("1234"), QStringLiteral("notes"), QStringLiteral("and")};
    QRandomGenerator random(7);
    const int lineHeight = pixelSize * 3 / 2;
    for (int y = lineHeight; y < size.height(); y += lineHeight) {
        QString line;
        while (line.size() * pixelSize / 2 < size.width() - 40)
            line += words[random.bounded(12)] + QLatin1Char(' ');
        p.drawText(10, y, line);
    }
    return image;
}

struct ProcessFigures {
    double cpuSeconds = 0;
    double rssMegabytes = 0;
};

ProcessFigures processFigures()
{
    ProcessFigures figures;
    if (FILE* stat = std::fopen("/proc/self/stat", "r")) {
        unsigned long utime = 0, stime = 0;
        // Fields 14 and 15; the command name (field 2) holds no blank here.
        if (std::fscanf(stat, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
            figures.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
        std::fclose(stat);
    }
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0, resident = 0;
        if (std::fscanf(statm, "%lu %lu", &pages, &resident) == 2)
            figures.rssMegabytes = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
        std::fclose(statm);
    }
    return figures;
}

double copiesOnDiskMegabytes()
{
    qint64 bytes = 0;
    FolderWalk walk;
    walk.wantSizes = true;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        if (CaptureLeftovers::copyEpochSeconds(entry.name))
            bytes += entry.sizeBytes;
        return true;
    };
    walk.run(DataFolder::screenshotsPath());
    return double(bytes) / (1024.0 * 1024.0);
}

struct Sample {
    double seconds = 0;
    int captures = 0;
    int recognised = 0;
    int dropped = 0;
    RecognitionQueue::Backlog backlog;
    double diskMegabytes = 0;
    double cpuPercent = 0;
    double rssMegabytes = 0;
};

}

int main(int argc, char** argv)
{
    std::optional<TemporaryHome> home(std::in_place);
    if (!home->isValid())
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    QGuiApplication app(argc, argv);

    const int intervalSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const double minutes = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 4.0;
    const bool unbounded = argc > 3 && QByteArray(argv[3]) == "--unbounded";

    // The engine logs every step to standard output; the report goes to the original one.
    std::fflush(stdout);
    FILE* report = fdopen(dup(1), "w");
    const int devNull = ::open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    ::close(devNull);

    const QSize size(1920, 1080);
    std::optional<XvfbSession> x(std::in_place, XvfbSession::Options{size, /*windowManager=*/true, 15000});
    if (!x->isRunning()) {
        std::fprintf(report, "no X server: %s\n", qPrintable(x->error()));
        return 1;
    }
    std::vector<std::unique_ptr<TestWindow>> windows;
    auto open = [&](QRect geometry, QImage picture, const char* cls) {
        TestWindow::Options o;
        o.geometry = geometry;
        o.picture = std::move(picture);
        o.wmClassInstance = QString::fromLatin1(cls).toLower();
        o.wmClassName = QString::fromLatin1(cls);
        o.title = QString::fromLatin1(cls);
        windows.push_back(std::make_unique<TestWindow>(o));
        return windows.back()->isValid();
    };
    const bool shown = open(QRect(0, 0, 1150, 1000), textPicture(QSize(1150, 1000), 15, Qt::white, QColor(30, 30, 30)), "Editor")
        && open(QRect(1160, 0, 760, 620), textPicture(QSize(760, 620), 13, QColor(248, 248, 240), QColor(20, 40, 120)), "Mail")
        && open(QRect(1160, 640, 760, 440), textPicture(QSize(760, 440), 14, QColor(24, 24, 28), QColor(200, 220, 200)), "Terminal");
    if (!shown) {
        std::fprintf(report, "a window did not show\n");
        return 1;
    }

    std::atomic<int> recognised{0};
    std::atomic<int> dropped{0};
    KRLogger::shared().setSink([&](const QString& line) {
        if (line.contains(QLatin1String("[SearchManager] Recognized text results: ")))
            ++recognised;
        else if (line.contains(QLatin1String("[RecognitionQueue] Copies waiting for recognition over ")))
            ++dropped;
    });

    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, intervalSeconds);
    std::unique_ptr<Platform> platform = Platform::createLinux();
    int captures = 0;
    class CountingDelegate final : public ScreenshotManagerDelegate {
    public:
        explicit CountingDelegate(int& count) : m_count(count) {}
        void didSaveScreenshot(const QString&, qint64, const std::optional<QString>&) override { ++m_count; }

    private:
        int& m_count;
    };
    ScreenshotManager engine(*platform, nullptr);
    engine.setDelegate(std::make_shared<CountingDelegate>(captures));
    RecognitionQueue& queue = engine.recognitionQueue();
    if (unbounded)
        queue.setLimits({2, std::numeric_limits<qint64>::max()});
    const RecognitionQueue::Limits limits = queue.limits();
    std::fprintf(report, "interval %d s, %.1f min, %s: at most %d at once, backlog bound %s\n", intervalSeconds, minutes,
                 unbounded ? "unbounded (as before)" : "bounded", limits.concurrentRecognitions,
                 limits.backlogBytes == std::numeric_limits<qint64>::max()
                     ? "none"
                     : qPrintable(QString::number(limits.backlogBytes / (1024 * 1024)) + QStringLiteral(" MB")));
    std::fprintf(report, "%7s %8s %10s %8s %8s %10s %9s %6s %8s\n", "t (s)", "captures", "recognised", "dropped", "waiting",
                 "backlog MB", "disk MB", "CPU %", "RSS MB");
    std::fflush(report);

    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    ProcessFigures last = processFigures();
    double lastSeconds = 0;
    QTimer sampler;
    sampler.setInterval(std::max(10, intervalSeconds) * 1000);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double seconds = double(clock.elapsed()) / 1000.0;
        const ProcessFigures now = processFigures();
        Sample s{seconds, captures, recognised.load(), dropped.load(), queue.backlog(), copiesOnDiskMegabytes(),
                 100.0 * (now.cpuSeconds - last.cpuSeconds) / (seconds - lastSeconds), now.rssMegabytes};
        last = now;
        lastSeconds = seconds;
        samples.push_back(s);
        std::fprintf(report, "%7.0f %8d %10d %8d %8d %10.1f %9.1f %6.0f %8.1f\n", s.seconds, s.captures, s.recognised, s.dropped,
                     s.backlog.waiting, double(s.backlog.waitingBytes) / (1024.0 * 1024.0), s.diskMegabytes, s.cpuPercent,
                     s.rssMegabytes);
        std::fflush(report);
        if (seconds >= minutes * 60.0)
            app.quit();
    });
    sampler.start();
    app.exec();
    engine.stopRecording();
    KRLogger::shared().setSink({});

    // The steady state: the second half of the samples.
    const std::size_t from = samples.size() / 2;
    if (samples.size() < 2 || from + 1 >= samples.size()) {
        std::fprintf(report, "too short for a steady state\n");
        return 0;
    }
    const Sample& first = samples[from];
    const Sample& end = samples.back();
    double cpu = 0, rss = 0, waitingMb = 0, diskMb = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        cpu += samples[i].cpuPercent;
        rss += samples[i].rssMegabytes;
        waitingMb += double(samples[i].backlog.waitingBytes) / (1024.0 * 1024.0);
        diskMb += samples[i].diskMegabytes;
    }
    const double n = double(samples.size() - from);
    const double span = end.seconds - first.seconds;
    const double captureRate = double(end.captures - first.captures) / span;
    const double recogniseRate = double(end.recognised - first.recognised) / span;
    const double dropRate = double(end.dropped - first.dropped) / span;
    std::fprintf(report,
                 "steady state (last %.0f s): CPU %.0f%% of one core, RSS %.0f MB (%.0f -> %.0f), backlog %.1f MB waiting, "
                 "%.1f MB of copies on disk (%.1f -> %.1f)\n",
                 span, cpu / n, rss / n, first.rssMegabytes, end.rssMegabytes, waitingMb / n, diskMb / n, first.diskMegabytes,
                 end.diskMegabytes);
    std::fprintf(report, "  captures %.3f/s, recognised %.3f/s, dropped %.3f/s: backlog grows by %.3f copies/s\n", captureRate,
                 recogniseRate, dropRate, captureRate - recogniseRate - dropRate);
    std::fclose(report);
    // Recognitions still running would outlive what they use at a normal exit: stop the X
    // server and remove the private HOME, then leave at once.
    windows.clear();
    x.reset();
    home.reset();
    _exit(0);
}

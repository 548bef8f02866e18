// Showing a screenshot after the selection moves.
//
// Generates one day of 1,440 captures (60 s interval, the demo history) at 1920x1080 and one at
// 3840x2160 in a temporary HOME, shows each day in the main view's screenshot area (offscreen,
// 1600x1000 window) and times, over 200 steps, the moment selectedImageIndex changes to the
// moment the new image has been painted: once stepping forward one shot at a time (an arrow key
// held: each step right after the previous paint, and paced at the X server's default key
// repeat of 25 per second) and once jumping to random shots (scrubbing).
// The anchor is one full-size libjpeg-turbo decode of a capture of the same day, measured through
// the whole run: before every tenth step, once the viewer's own decodes have finished, so that it
// sees the machine's load of that moment and not the viewer's. Goal: 95th percentile of the
// random jump under 16 ms at 1080p and under 33 ms at 4K, in every run.
// Run: build/bench/viewer [parent folder of the temporary HOME] [runs per day, default 1]
// (default parent: the system's temporary folder). Generating the 4K day takes a minute or two;
// the runs of one day share it. The load average is printed with each run.

#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "core/LargeBlocks.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/BenchDesktop.h"
#include "support/DemoHistory.h"
#include "support/TemporaryHome.h"
#include "timeline/ImageZoomView.h"
#include "timeline/ScreenshotArea.h"
#include "timeline/ViewModel.h"
#include "ui/ScaledImageReader.h"
#include "ui/ScreenshotDecoder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int kSteps = 200;
constexpr int kKeyRepeatMs = 40;

constexpr int kAnchorEverySteps = 10;

struct Figures {
    double medianMs = 0;
    double p95Ms = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

// Full-size decodes of captures spread over the day, the files read beforehand, taken one at a
// time between the steps.
class Anchor {
public:
    explicit Anchor(const QStringList& paths)
    {
        for (int i = 0; i < 21; ++i) {
            QFile file(paths[(i * 67) % paths.size()]);
            file.open(QIODevice::ReadOnly);
            m_files.push_back(file.readAll());
        }
    }

    // One sample, once the viewer's decodes have finished.
    void sample(ScreenshotDecoder& decoder)
    {
        decoder.waitForIdle();
        QCoreApplication::processEvents();
        const QByteArray& bytes = m_files[m_next++ % m_files.size()];
        QElapsedTimer timer;
        timer.start();
        const QImage image = ScaledImageReader::decodeFullJpeg(bytes);
        m_ms.push_back(timer.nsecsElapsed() / 1e6);
        if (image.isNull())
            std::fprintf(stderr, "anchor decode failed\n");
    }

    Figures figures() const { return figuresOf(m_ms); }
    size_t count() const { return m_ms.size(); }

private:
    std::vector<QByteArray> m_files;
    std::vector<double> m_ms;
    size_t m_next = 0;
};

struct StepTimes {
    double readyMs = 0;     // the decoder announced the image
    double paintedMs = 0;   // the viewer painted it
};

// Milliseconds from the index change to the announcement and to the paint of that index's image.
StepTimes timeStep(ViewModel& model, ScreenshotArea& area, int index)
{
    const QString path = model.imagePaths()[index];
    bool painted = false;
    StepTimes times;
    QElapsedTimer timer;
    const auto ready = QObject::connect(area.decoder(), &ScreenshotDecoder::imageReady, [&](const QString& readyPath) {
        if (readyPath == path && times.readyMs == 0)
            times.readyMs = timer.nsecsElapsed() / 1e6;
    });
    const auto connection = QObject::connect(area.viewer(), &ScreenshotViewer::painted, [&](const QImage& image) {
        const auto cached = area.decoder()->cachedImage(path);
        if (area.decoder()->selectedPath() == path && cached && cached->cacheKey() == image.cacheKey())
            painted = true;
    });
    timer.start();
    model.setSelectedImageIndex(index);
    while (!painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (timer.elapsed() > 10000) {
            std::fprintf(stderr, "step to %d timed out\n", index);
            break;
        }
    }
    times.paintedMs = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    QObject::disconnect(ready);
    return times;
}

struct DayGoal {
    QString label;
    QSize screen;
    double jumpGoalMs;
};

// One run over the day already shown: forward steps, paced steps and random jumps.
bool measure(ViewModel& model, ScreenshotArea& area, const DayGoal& day, int run)
{
    const QStringList paths = model.imagePaths();
    const int count = int(paths.size());
    const QString loadBefore = loadAverage();
    Anchor anchor(paths);
    int steps = 0;
    std::vector<double> jumpsReady;
    auto step = [&](int index) {
        if (steps++ % kAnchorEverySteps == 0)
            anchor.sample(*area.decoder());
        return timeStep(model, area, index).paintedMs;
    };
    // Each run starts away from where the last one ended.
    timeStep(model, area, 0);
    timeStep(model, area, 1);

    std::vector<double> forward;
    for (int i = 0; i < kSteps; ++i)
        forward.push_back(step(2 + i));
    std::vector<double> paced;
    for (int i = 0; i < kSteps; ++i) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < kKeyRepeatMs - 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paced.push_back(step(2 + kSteps + i));
    }
    QRandomGenerator random(7 + quint32(run));
    std::vector<double> jumps;
    int last = 2 + 2 * kSteps;
    for (int i = 0; i < kSteps; ++i) {
        int next = int(random.bounded(count));
        if (std::abs(next - last) <= ScreenshotDecoder::kNeighbours)
            next = (next + count / 2) % count;
        if (steps++ % kAnchorEverySteps == 0)
            anchor.sample(*area.decoder());
        const StepTimes times = timeStep(model, area, next);
        jumps.push_back(times.paintedMs);
        jumpsReady.push_back(times.readyMs);
        last = next;
    }
    const Figures a = anchor.figures();
    const Figures f = figuresOf(forward);
    const Figures j = figuresOf(jumps);
    const Figures p = figuresOf(paced);
    const Figures jr = figuresOf(jumpsReady);
    const bool met = j.p95Ms < day.jumpGoalMs;
    std::printf("%s run %d: %d captures, viewer %dx%d device px, load %s before, %s after\n", qPrintable(day.label), run + 1, count,
                area.viewer()->targetDeviceSize().width(), area.viewer()->targetDeviceSize().height(), qPrintable(loadBefore),
                qPrintable(loadAverage()));
    std::printf("  anchor (one full-size libjpeg-turbo decode, %zu through the run): median %.2f ms, p95 %.2f ms\n", anchor.count(),
                a.medianMs, a.p95Ms);
    std::printf("  step forward: median %.2f ms (%.2fx anchor), p95 %.2f ms (%.2fx anchor)\n", f.medianMs, f.medianMs / a.medianMs,
                f.p95Ms, f.p95Ms / a.medianMs);
    std::printf("  step at 25/s: median %.2f ms (%.2fx anchor), p95 %.2f ms (%.2fx anchor)\n", p.medianMs, p.medianMs / a.medianMs,
                p.p95Ms, p.p95Ms / a.medianMs);
    std::printf("  random jump:  median %.2f ms (%.2fx anchor), p95 %.2f ms (%.2fx anchor): %s the %.0f ms goal\n", j.medianMs,
                j.medianMs / a.medianMs, j.p95Ms, j.p95Ms / a.medianMs, met ? "under" : "OVER", day.jumpGoalMs);
    std::printf("    of which decoded and announced: median %.2f ms, p95 %.2f ms\n", jr.medianMs, jr.p95Ms);
    std::fflush(stdout);
    return met;
}

// Generates the day, shows it and measures it `runs` times; the runs that met the goal.
int runDay(const DayGoal& day, const QString& parent, int runs)
{
    Settings::shared().setValue(kRootPathKey, parent);
    QDir().mkpath(parent);
    DemoHistoryOptions options;
    options.days = 1;
    options.lastDay = QDate(2025, 6, 2);
    options.intervalSeconds = 60;
    options.dayStart = QTime(0, 0);
    options.dayEnd = QTime(23, 59, 59);
    options.lunchMinutes = 0;
    options.screenSize = day.screen;
    options.withNotes = false;
    QElapsedTimer generation;
    generation.start();
    QString error;
    if (!generateDemoHistory(rootPath(), options, &error)) {
        std::fprintf(stderr, "generation failed: %s\n", qPrintable(error));
        return 0;
    }
    std::printf("# %s: generated in %.1f s\n", qPrintable(day.label), generation.elapsed() / 1000.0);

    UsageManager usage;
    NotesManager notes;
    ViewModel model(usage, notes);
    model.setColorSource([](const QString&) { return QColor(Qt::red); });
    model.setSelectedDate(QDateTime(options.lastDay, QTime(12, 0), Qt::LocalTime));
    model.loadAndSortImages(false);
    const int count = int(model.imagePaths().size());
    if (count < 2 * kSteps + 3) {
        std::fprintf(stderr, "only %d captures\n", count);
        return 0;
    }

    FakeFileManager files;
    QWidget window;
    window.resize(1600, 1000);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new ScreenshotArea(model, files, &window);
    layout->addWidget(area);
    model.setSelectedImageIndex(0);
    window.show();
    QCoreApplication::processEvents();

    int met = 0;
    for (int run = 0; run < runs; ++run)
        met += measure(model, *area, day, run) ? 1 : 0;
    return met;
}
}

int main(int argc, char** argv)
{
    // As the application does.
    LargeBlocks::keepForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TemporaryHome home(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!home.isValid())
        return 2;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    QApplication app(argc, argv);
    Platform::setShared(Platform::createFake());
    const DayGoal days[] = {
        {QStringLiteral("1920x1080"), QSize(1920, 1080), 16.0},
        {QStringLiteral("3840x2160"), QSize(3840, 2160), 33.0},
    };
    for (const DayGoal& day : days) {
        const int met = runDay(day, home.root() + (day.screen.width() > 1920 ? "/uhd" : "/hd"), runs);
        std::printf("%s: random jump p95 under %.0f ms in %d of %d runs\n", qPrintable(day.label), day.jumpGoalMs, met, runs);
    }
    return 0;
}

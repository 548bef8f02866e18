// Showing a screenshot after the selection moves.
//
// Generates one day of 1,440 captures (60 s interval, the demo history) at 1920x1080 and one at
// 3840x2160 in a temporary HOME, shows each day in the main view's screenshot area (offscreen,
// 1600x1000 window) and times, over 200 steps, the moment selectedImageIndex changes to the
// moment the new image has been painted: once stepping forward one shot at a time (an arrow key
// held: each step right after the previous paint, and paced at the X server's default key
// repeat of 25 per second) and once jumping to random shots (scrubbing).
// The anchor is one full-size libjpeg-turbo decode of a capture of the same day, measured in the
// same run. Goal: 95th percentile under 16 ms at 1080p and under 33 ms at 4K.
// Run: build/bench/viewer [parent folder of the temporary HOME] (default: the system's
// temporary folder). Generating the 4K day takes a minute or two.

#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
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
#include <vector>

namespace {
constexpr int kSteps = 200;
constexpr int kKeyRepeatMs = 40;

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

// Median of full-size decodes of a few captures spread over the day, the files already read.
double anchorMs(const QStringList& paths)
{
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        QFile file(paths[(i * 67) % paths.size()]);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        const QImage image = ScaledImageReader::decodeFullJpeg(bytes);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (image.isNull())
            std::fprintf(stderr, "anchor decode failed\n");
    }
    return figuresOf(ms).medianMs;
}

// Milliseconds from the index change to the paint of that index's image.
double timeStep(ViewModel& model, ScreenshotArea& area, int index)
{
    const QString path = model.imagePaths()[index];
    bool painted = false;
    QElapsedTimer timer;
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
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return ms;
}

void runDay(const QString& label, const QSize& screen, const QString& parent)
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
    options.screenSize = screen;
    options.withNotes = false;
    QElapsedTimer generation;
    generation.start();
    QString error;
    if (!generateDemoHistory(rootPath(), options, &error)) {
        std::fprintf(stderr, "generation failed: %s\n", qPrintable(error));
        return;
    }
    std::printf("# %s: generated in %.1f s\n", qPrintable(label), generation.elapsed() / 1000.0);

    UsageManager usage;
    NotesManager notes;
    ViewModel model(usage, notes);
    model.setColorSource([](const QString&) { return QColor(Qt::red); });
    model.setSelectedDate(QDateTime(options.lastDay, QTime(12, 0), Qt::LocalTime));
    model.loadAndSortImages(false);
    const QStringList paths = model.imagePaths();
    const int count = int(paths.size());
    if (count < 2 * kSteps + 3) {
        std::fprintf(stderr, "only %d captures\n", count);
        return;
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
    timeStep(model, *area, 1);

    const double anchor = anchorMs(paths);

    std::vector<double> forward;
    for (int i = 0; i < kSteps; ++i)
        forward.push_back(timeStep(model, *area, 2 + i));
    std::vector<double> paced;
    for (int i = 0; i < kSteps; ++i) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < kKeyRepeatMs - 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paced.push_back(timeStep(model, *area, 2 + kSteps + i));
    }
    QRandomGenerator random(7);
    std::vector<double> jumps;
    int last = 2 + 2 * kSteps;
    for (int i = 0; i < kSteps; ++i) {
        int next = int(random.bounded(count));
        if (std::abs(next - last) <= ScreenshotDecoder::kNeighbours)
            next = (next + count / 2) % count;
        jumps.push_back(timeStep(model, *area, next));
        last = next;
    }
    const Figures f = figuresOf(forward);
    const Figures j = figuresOf(jumps);
    const Figures p = figuresOf(paced);
    std::printf("%s: %d captures, viewer %dx%d device px\n", qPrintable(label), count,
                area->viewer()->targetDeviceSize().width(), area->viewer()->targetDeviceSize().height());
    std::printf("  anchor (one full-size libjpeg-turbo decode, median): %.2f ms\n", anchor);
    std::printf("  step forward: median %.2f ms (%.2fx anchor), p95 %.2f ms (%.2fx anchor)\n", f.medianMs,
                f.medianMs / anchor, f.p95Ms, f.p95Ms / anchor);
    std::printf("  step at 25/s: median %.2f ms (%.2fx anchor), p95 %.2f ms (%.2fx anchor)\n", p.medianMs,
                p.medianMs / anchor, p.p95Ms, p.p95Ms / anchor);
    std::printf("  random jump:  median %.2f ms (%.2fx anchor), p95 %.2f ms (%.2fx anchor)\n", j.medianMs,
                j.medianMs / anchor, j.p95Ms, j.p95Ms / anchor);
    std::fflush(stdout);
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TemporaryHome home(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!home.isValid())
        return 2;
    QApplication app(argc, argv);
    Platform::setShared(Platform::createFake());
    runDay(QStringLiteral("1920x1080"), QSize(1920, 1080), home.root() + "/hd");
    runDay(QStringLiteral("3840x2160"), QSize(3840, 2160), home.root() + "/uhd");
    return 0;
}

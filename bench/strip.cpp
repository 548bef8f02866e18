// The timeline strip: paint time per frame and scrub latency.
//
// Paint: a day of 1,440 captures (60 s interval) and a day of 17,280 captures (5 s interval),
// each with 200 application runs, a selection and a note; the strip (1200 x 120) is rendered
// into an image at device pixel ratio 1 and 2. Goals: under 4 ms and 8 ms per frame.
//
// Scrub: a day of 60 captures of 1920 x 1080; a left-button drag moves across the strip one
// capture per 60 Hz frame (forwards, then backwards), then jumps to random captures. Latency is
// from the pointer event to the new capture painted in the viewer, through the off-thread
// decoder of the main view (selection, neighbours, shown size). Goal: 95th percentile under 16
// ms. The anchor is one plain full-size decode of the same capture, measured in the same run.
//
// Icons: a day of 1,440 captures with 200 runs, drawn over the desktop-entry backend with 400
// installed applications (some in subfolders), once with runs of five installed applications
// (the anchor) and once with runs of 200 applications that are not installed, whose identifiers
// hold a '-' (a look-up by such an identifier walks every application folder). Goal: the
// unknown applications' paint at most 1.2 x the known ones', measured in the same run.
//
// Run: build/bench/strip [frames per case, default 200] [parent folder of the temporary HOME].
// Log lines go to standard output; the figures come last.

#include "capture/AppListManager.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "platform/linux/XdgInstalledApplications.h"
#include "support/TemporaryHome.h"
#include "timeline/ImageZoomView.h"
#include "timeline/TimelineView2.h"
#include "timeline/ViewModel.h"
#include "ui/ScaledImageReader.h"
#include "ui/ScreenshotDecoder.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int kRuns = 200;
const QStringList kApplications{"org.gnome.TextEditor", "org.mozilla.firefox", "org.gnome.Terminal", "com.slack.Slack",
                                "org.gnome.Nautilus"};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// Captures every `intervalSeconds` of the day, the frontmost application changing so that the
// day has kRuns runs, taken in turn from `applications`; `image` (or a tiny stand-in) as each file.
QStringList writeDay(const QDate& day, int intervalSeconds, int count, const QByteArray& image,
                     const QStringList& applications = kApplications)
{
    const qint64 start = QDateTime(day, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 runSeconds = qint64(count) * intervalSeconds / kRuns;
    SQLite::Database db(QFile::encodeName(DataFolder::databasePath(DataFolder::kUsageDatabase)).toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "usage" ("timestamp", "identifier", "name") VALUES (?, ?, ?))");
    QStringList paths;
    QString folder;
    for (int i = 0; i < count; ++i) {
        const qint64 t = start + qint64(i) * intervalSeconds;
        const QString hour = DataFolder::screenshotsPath() + "/" + DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(t));
        if (hour != folder) {
            folder = hour;
            QDir().mkpath(folder);
        }
        const QString path = folder + "/" + QString::number(t) + ".jpeg";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(image.isEmpty() ? QByteArray("\xFF\xD8\xFF\xD9") : image);
        paths << path;
        insert.bind(1, QString::number(t).toStdString());
        insert.bind(2, applications[int(((t - start) / runSeconds) % applications.size())].toStdString());
        insert.bind(3, "name");
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    return paths;
}

// A desktop-like capture: panels, text lines and a gradient, different per seed.
QByteArray captureJpeg(int seed)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 120, 200));
    gradient.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(120 + seed * 7, 100, 1100, 800), QColor(250, 250, 250));
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 38; ++line)
        painter.drawText(140 + seed * 7, 130 + line * 20,
                         QStringLiteral("Line %1 of capture %2: the quick brown fox jumps over the lazy dog 0123456789").arg(line).arg(seed));
    painter.end();
    return *TurboJpegEncoder().encodeJpeg(image, 0.8f);
}

// Desktop entries for the five known applications (each with an icon file) and 395 others, a
// third of them in subfolders, under the temporary home's data folder.
void installApplications()
{
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    const QString icon = qEnvironmentVariable("XDG_DATA_HOME") + "/icon.png";
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    image.save(icon);
    auto write = [&](const QString& path, const QString& name) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nIcon=%2\n").arg(name, icon).toUtf8());
    };
    for (const QString& id : kApplications)
        write(applications + "/" + id + ".desktop", id);
    for (int i = 0; i < 395; ++i) {
        const QString sub = i % 3 == 0 ? QStringLiteral("/vendor%1/").arg(i % 7) : QStringLiteral("/");
        write(applications + sub + QStringLiteral("org.example.Other%1.desktop").arg(i), QStringLiteral("Other %1").arg(i));
    }
    qputenv("XDG_DATA_DIRS", QFile::encodeName(qEnvironmentVariable("XDG_DATA_HOME") + "/none"));
}

double paintMs(TimelineView2& strip, qreal ratio, int frames)
{
    QImage target(strip.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    std::vector<double> ms;
    for (int i = 0; i < frames + 5; ++i) {
        target.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        strip.render(&target);
        if (i >= 5)
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return percentile(ms, 0.5);
}
}

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    TemporaryHome home(parent);
    if (!home.isValid())
        return 1;
    qputenv("QUILLOT_PLATFORM", "fake");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);

    QDir().mkpath(DataFolder::screenshotsPath());
    UsageManager usage;
    NotesManager notes;
    ViewModel model(usage, notes);
    QStringList results;

    struct PaintCase {
        const char* name;
        QDate day;
        int intervalSeconds;
        int count;
        double goalMs;
    };
    const std::vector<PaintCase> paintCases{
        {"1,440 shots", QDate(2024, 3, 7), 60, 1440, 4.0},
        {"17,280 shots", QDate(2024, 3, 8), 5, 17280, 8.0},
    };
    for (const PaintCase& c : paintCases) {
        writeDay(c.day, c.intervalSeconds, c.count, {});
        notes.addNote("lunch", QDateTime(c.day, QTime(12, 30), Qt::LocalTime).toSecsSinceEpoch());
        model.setSelectedDate(QDateTime(c.day, QTime(12, 0), Qt::LocalTime));
        model.loadAndSortImages(true);
        model.setSelectedImageIndex(c.count / 2);
        TimelineView2 strip(model);
        strip.resize(1200, 120);
        for (qreal ratio : {1.0, 2.0}) {
            const double ms = paintMs(strip, ratio, frames);
            results << QString::asprintf("paint %-13s runs %3lld, ratio %.0f: median %7.3f ms per frame (%.3f of the %.0f ms goal)", c.name,
                                         qint64(model.boxpairs().size()), ratio, ms, ms / c.goalMs, c.goalMs);
        }
    }

    // Icons of installed and of unknown applications, over the desktop-entry backend.
    installApplications();
    Platform::shared().installedApplications = std::make_unique<XdgInstalledApplications>();
    AppListManager::endShared();
    QStringList unknown;
    for (int i = 0; i < kRuns; ++i)
        unknown << QStringLiteral("org.example.not-installed-%1").arg(i);
    struct IconCase {
        const char* name;
        QDate day;
        QStringList applications;
    };
    const std::vector<IconCase> iconCases{
        {"known applications", QDate(2024, 3, 10), kApplications},
        {"unknown applications", QDate(2024, 3, 11), unknown},
    };
    // Both strips exist at once and are painted in alternating rounds, so the load of other
    // processes falls on both alike.
    std::vector<std::unique_ptr<ViewModel>> iconModels;
    std::vector<std::unique_ptr<TimelineView2>> iconStrips;
    for (const IconCase& c : iconCases) {
        writeDay(c.day, 60, 1440, {}, c.applications);
        iconModels.push_back(std::make_unique<ViewModel>(usage, notes));
        ViewModel& dayModel = *iconModels.back();
        dayModel.setSelectedDate(QDateTime(c.day, QTime(12, 0), Qt::LocalTime));
        dayModel.loadAndSortImages(true);
        dayModel.setSelectedImageIndex(720);
        iconStrips.push_back(std::make_unique<TimelineView2>(dayModel));
        iconStrips.back()->resize(1200, 120);
    }
    std::vector<std::vector<double>> rounds(iconCases.size());
    for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < iconCases.size(); ++i)
            rounds[i].push_back(paintMs(*iconStrips[i], 1.0, std::max(10, frames / 10)));
    }
    std::vector<double> iconMs;
    for (size_t i = 0; i < iconCases.size(); ++i) {
        iconMs.push_back(percentile(rounds[i], 0.5));
        results << QString::asprintf("paint with runs of %-20s runs %3lld: median %7.3f ms per frame", iconCases[i].name,
                                     qint64(iconModels[i]->boxpairs().size()), iconMs.back());
    }
    results << QString::asprintf("unknown applications' paint = %.2f x the known ones' (goal: at most 1.2)", iconMs[1] / iconMs[0]);

    // Scrubbing through real captures.
    QList<QByteArray> captures;
    for (int i = 0; i < 6; ++i)
        captures << captureJpeg(i);
    const QDate scrubDay(2024, 3, 9);
    QStringList paths;
    {
        const QStringList written = writeDay(scrubDay, 60, 60, captures[0]);
        for (int i = 0; i < written.size(); ++i) {
            QFile file(written[i]);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(captures[i % captures.size()]);
        }
        paths = written;
    }
    model.setSelectedDate(QDateTime(scrubDay, QTime(12, 0), Qt::LocalTime));
    model.loadAndSortImages(true);

    // The anchor: one plain full-size decode of the same capture.
    std::vector<double> plain;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QImage image = ScaledImageReader::decodeFullJpeg(captures[i % captures.size()]);
        plain.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (image.isNull())
            return 1;
    }
    const double anchor = percentile(plain, 0.5);

    QWidget window;
    window.resize(1200, 820);
    auto* viewer = new ScreenshotViewer(&window);
    viewer->setGeometry(20, 0, 1160, 700);
    auto* strip = new TimelineView2(model, &window);
    strip->setGeometry(0, 700, 1200, 120);
    ScreenshotDecoder decoder;
    QString paintedPath;
    QObject::connect(viewer, &ScreenshotViewer::targetSizeChanged, &decoder, &ScreenshotDecoder::setTargetSize);
    QObject::connect(&model, &ViewModel::selectedImageIndexChanged, &decoder,
                     [&] { decoder.select(model.imagePaths(), model.selectedImageIndex()); });
    QObject::connect(&decoder, &ScreenshotDecoder::imageReady, viewer, [&](const QString& path, const QImage& image) {
        viewer->setImage(image);
        viewer->repaint();
        paintedPath = path;
    });
    window.show();
    decoder.setTargetSize(viewer->targetDeviceSize());
    model.setSelectedImageIndex(0);
    decoder.waitForIdle();
    QCoreApplication::processEvents();

    std::vector<double> scaled;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QImage image = ScaledImageReader::read(paths[i % paths.size()], viewer->targetDeviceSize());
        scaled.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double scaledMs = percentile(scaled, 0.5);

    const TimelineGeometry g = strip->geometryNow();
    const QList<qint64> ts = model.timestamps();
    auto scrubTo = [&](int index) -> double {
        const QPointF at(*g.xForTime(double(ts[index])), 50);
        QElapsedTimer timer;
        timer.start();
        QMouseEvent move(QEvent::MouseMove, at, strip->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        strip->repaint();
        while (paintedPath != paths[index] && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The next pointer event comes one 60 Hz frame after this one.
        while (timer.nsecsElapsed() < 16'667'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return ms;
    };
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(30, 50), strip->mapToGlobal(QPointF(30, 50)), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(strip, &down);
    std::vector<double> sequential;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 1; i < paths.size(); ++i)
            sequential.push_back(scrubTo(i));
        for (int i = int(paths.size()) - 2; i >= 0; --i)
            sequential.push_back(scrubTo(i));
    }
    std::vector<double> jumps;
    QRandomGenerator random(7);
    int last = 0;
    for (int i = 0; i < 100; ++i) {
        int next = last;
        while (std::abs(next - last) <= ScreenshotDecoder::kNeighbours)
            next = random.bounded(int(paths.size()));
        jumps.push_back(scrubTo(next));
        last = next;
    }

    results << QString::asprintf("plain full decode of a 1920x1080 capture: median %.3f ms (the anchor)", anchor);
    results << QString::asprintf("decode at the shown size %dx%d alone: median %.3f ms = %.2f x the plain decode",
                                 viewer->targetDeviceSize().width(), viewer->targetDeviceSize().height(), scaledMs, scaledMs / anchor);
    for (const auto& [name, values] : {std::pair{"scrub, one capture per frame", sequential}, std::pair{"scrub, random jumps", jumps}}) {
        const double p95 = percentile(values, 0.95);
        results << QString::asprintf("%-29s %3zu steps: p50 %7.3f ms, p95 %7.3f ms = %.2f x the plain decode (%.3f of the 16 ms goal)",
                                     name, values.size(), percentile(values, 0.5), p95, p95 / anchor, p95 / 16.0);
    }
    std::fflush(stdout);
    for (const QString& line : results)
        std::printf("%s\n", qPrintable(line));
    return 0;
}

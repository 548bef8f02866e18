// Writing a day as a time-lapse video.
//
// Throughput: 300 made-up 1920x1080 captures (JPEG at the application's default quality) are
// written as a 30 fps H.264 MP4, alternately by TimelapseWriter and by the ffmpeg command-line
// tool on the same files with the same codec settings (libx264 defaults, yuv420p, MP4), two
// rounds each in the same run. The anchor is the command line's frames per second; goal: at
// least 1.0x.
// Memory: a day of 1,440 captures at 3840x2160 (24 distinct pictures, linked 60 times each so
// the folder stays small) is written by a child process of this program, which reports its own
// peak resident memory. Goal: under 500 MB.
// Run: build/bench/export [work folder] (default: the system's temporary folder). Needs ffmpeg.

#include "app/TimelapseWriter.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/DemoScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

namespace {

// Writes `distinct` made-up captures of `size` and names them 0001.jpeg... up to `count`,
// repeating the pictures through hard links.
QStringList makeDay(const QString& folder, QSize size, int distinct, int count)
{
    QDir().mkpath(folder);
    DemoScreen screen(size);
    const QSizeF layout = screen.layoutSize();
    QList<int> indices;
    for (int i = 0; i < distinct; ++i)
        indices.append(i);
    const QDateTime start(QDate(2024, 3, 5), QTime(9, 0));
    QtConcurrent::blockingMap(indices, [&](int i) {
        DemoScreen::Scene scene;
        scene.moment = start.addSecs(60 * i);
        for (int app = 0; app < DemoScreen::kAppCount; ++app) {
            const auto which = DemoScreen::App(app);
            scene.windows.append({which, DemoScreen::homeFrame(which, layout), i % 3, 5 + i * 2});
        }
        const QImage image = screen.render(scene).image;
        TurboJpegEncoder encoder;
        const auto jpeg = encoder.encodeJpeg(image, 0.5f);
        QFile file(QStringLiteral("%1/%2.jpeg").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')));
        if (!jpeg || !file.open(QIODevice::WriteOnly) || file.write(*jpeg) != jpeg->size())
            qFatal("cannot write a capture");
    });
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/%2.jpeg").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0'));
        if (i >= distinct) {
            const QString original = QStringLiteral("%1/%2.jpeg").arg(folder).arg(i % distinct + 1, 4, 10, QLatin1Char('0'));
            if (!QFile::link(original, path) && ::link(QFile::encodeName(original), QFile::encodeName(path)) != 0)
                qFatal("cannot link a capture");
        }
        paths.append(path);
    }
    return paths;
}

// The peak resident memory of this process image. Not getrusage's maximum: the kernel carries
// that across exec from the forked copy of the parent, so a child reports its parent's peak.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double ours(const QStringList& paths, const QString& output, int fps)
{
    QElapsedTimer timer;
    timer.start();
    const auto result = TimelapseWriter::write(paths, output, fps);
    if (result.status != TimelapseWriter::Result::Status::written)
        qFatal("export failed: %s", qPrintable(result.errorDescription));
    return result.frameCount / (timer.nsecsElapsed() / 1e9);
}

double commandLine(const QString& folder, int count, const QString& output, int fps)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-framerate", QString::number(fps), "-i",
                  folder + "/%04d.jpeg", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4", output});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
    return count / (timer.nsecsElapsed() / 1e9);
}

}

int main(int argc, char** argv)
{
    // The child of the memory run: write and report the peak.
    if (argc == 5 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        QStringList paths;
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        for (const QString& name : folder.entryList({"*.jpeg"}, QDir::Files, QDir::Name))
            paths.append(folder.filePath(name));
        const double fps = ours(paths, QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
        std::printf("%.2f %.1f\n", fps, peakMegabytes());
        return 0;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(parent + "/quillot-bench-export-XXXXXX");
    const QString hd = work.filePath("hd");
    const QStringList hdPaths = makeDay(hd, {1920, 1080}, 300, 300);
    std::printf("300 captures at 1920x1080, 30 fps, %d decode workers\n", TimelapseWriter::decodeWorkerCount({1920, 1080}));
    QList<double> ourRates, cliRates;
    for (int round = 0; round < 2; ++round) {
        cliRates.append(commandLine(hd, 300, work.filePath("cli.mp4"), 30));
        ourRates.append(ours(hdPaths, work.filePath("ours.mp4"), 30));
        std::printf("  round %d: ffmpeg %.1f fps, TimelapseWriter %.1f fps (%.2fx)\n", round + 1, cliRates.last(),
                    ourRates.last(), ourRates.last() / cliRates.last());
    }
    const double cliBest = std::max(cliRates[0], cliRates[1]);
    const double ourBest = std::max(ourRates[0], ourRates[1]);
    std::printf("best of two: ffmpeg %.1f fps, TimelapseWriter %.1f fps: %.2fx the command line (goal >= 1.0x)\n",
                cliBest, ourBest, ourBest / cliBest);

    const QString uhd = work.filePath("uhd");
    makeDay(uhd, {3840, 2160}, 24, 1440);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--child", uhd, work.filePath("day.mp4"), "30"});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("the memory run failed: %s", child.readAllStandardError().constData());
    double uhdFps = 0, peak = 0;
    std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf", &uhdFps, &peak);
    std::printf("1,440 captures at 3840x2160: peak memory %.0f MB (goal < 500 MB), %.1f fps\n", peak, uhdFps);
    return 0;
}

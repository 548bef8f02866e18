// Opening the application on a long history, against a bare Qt window on the same machine.
//
// Fills a temporary HOME with a month of history ending now (--days, default 30, a capture every
// --interval seconds round the clock, default 10: about 259,000 captures, with their text and
// usage rows; only every 60th capture is painted, the others are hard links to it), starts its
// own Xvfb (3840x2160) with openbox and private D-Bus buses, and then, for each run, times two
// fresh processes from their start:
//   - bare: a plain Qt window of the main window's minimum size (this program with --bare),
//     until its first paint;
//   - app: the application (the one built with this tree, or --app), until its main window has
//     settled: today's captures read and the last one shown ("[MainAppView] Image displayed").
// The two take turns; the figure that counts is app / bare of the same run. Goal: at most 2x.
// The clean-up at opening is switched off, so that every run sees the same month.
// --grab FOLDER: one more start at scale 1 and one at scale 2 (QT_SCALE_FACTOR), each with the
// screen grabbed as the window first shows and again a second after it has settled.
// --history FOLDER keeps the history in FOLDER (as the data folder's parent) and uses what an
// earlier run left there instead of generating it again.
// Run: build/bench/startup [runs=3] [--days N] [--interval S] [--history FOLDER] [--grab FOLDER]
// [--app PATH] [--keep]. Generating the month takes a few minutes.

#include "capture/DataFolder.h"
#include "core/SettingsKey.h"
#include "support/BenchDesktop.h"
#include "support/DemoHistory.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
const QSize kWindowSize(1200, 700);   // the main window's minimum size
const QByteArray kBarePainted("bare window painted");
const QByteArray kAppSettled("[MainAppView] Image displayed");
constexpr int kTimeoutMs = 60000;

struct Options {
    int runs = 3;
    int days = 30;
    int intervalSeconds = 10;
    QString grabFolder;
    QString historyParent;
    QString app = QStringLiteral(QUILLOT_APP_BINARY);
    bool keep = false;
};

std::optional<Options> parse(const QStringList& args)
{
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        bool ok = true;
        if (a == QLatin1String("--days")) {
            options.days = next().value_or(QString()).toInt(&ok);
            ok = ok && options.days > 0;
        } else if (a == QLatin1String("--interval")) {
            options.intervalSeconds = next().value_or(QString()).toInt(&ok);
            ok = ok && options.intervalSeconds > 0;
        } else if (a == QLatin1String("--grab")) {
            options.grabFolder = next().value_or(QString());
            ok = !options.grabFolder.isEmpty();
        } else if (a == QLatin1String("--history")) {
            options.historyParent = next().value_or(QString());
            ok = !options.historyParent.isEmpty();
        } else if (a == QLatin1String("--app")) {
            options.app = next().value_or(QString());
            ok = !options.app.isEmpty();
        } else if (a == QLatin1String("--keep")) {
            options.keep = true;
        } else {
            options.runs = a.toInt(&ok);
            ok = ok && options.runs > 0;
        }
        if (!ok)
            return std::nullopt;
    }
    return options;
}

// The window a plain Qt program shows: says when it first painted.
class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (!m_painted) {
            m_painted = true;
            std::printf("%s\n", kBarePainted.constData());
            std::fflush(stdout);
        }
    }

private:
    bool m_painted = false;
};

int runBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(kWindowSize);
    window.show();
    return app.exec();
}

bool writeSettings(const QString& historyParent)
{
    QJsonObject values;
    if (!historyParent.isEmpty())
        values.insert(QLatin1String(kRootPathKey), historyParent);
    values.insert(keyText(SettingsKey::cleanOnLaunchAutomatically), false);
    // No usage events leave the machine from a benchmark.
    values.insert(keyText(SettingsKey::sendAmplitudeData), false);
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillot");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/settings.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(values).toJson()) > 0;
}

// A rough look at a region of the screen: one pixel every 16 in both directions.
QList<QRgb> sampleOf(QScreen* screen, const QRect& region)
{
    const QImage image = screen->grabWindow(0, region.x(), region.y(), region.width(), region.height()).toImage();
    QList<QRgb> pixels;
    for (int y = 0; y < image.height(); y += 16)
        for (int x = 0; x < image.width(); x += 16)
            pixels << image.pixel(x, y);
    return pixels;
}

struct Start {
    double markMs = -1;   // the line the run waits for; -1 when it never came
    double shownMs = -1;  // the screen first changed (grab runs only)
};

// Starts `program` and waits for a line of its output holding `mark`. With `grabAs`, grabs the
// screen when it first changes and a second after the mark, to `grabAs`-first.png and
// `grabAs`-settled.png.
Start timeStart(const QString& program, const QStringList& arguments, const QByteArray& mark, const QProcessEnvironment& environment,
                const QString& logPath, const QString& grabAs = QString())
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect watched(0, 0, 2600, 1600);
    const QList<QRgb> before = grabAs.isEmpty() ? QList<QRgb>{} : sampleOf(screen, watched);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QFile log(logPath);
    log.open(QIODevice::WriteOnly | QIODevice::Append);
    Start start;
    QByteArray pending;
    QElapsedTimer clock;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        log.write(bytes);
        pending += bytes;
        if (start.markMs < 0 && pending.contains(mark))
            start.markMs = double(clock.nsecsElapsed()) / 1e6;
        pending = pending.mid(std::max<qsizetype>(0, pending.lastIndexOf('\n')));
    });
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program), qPrintable(process.errorString()));
        return start;
    }
    while (start.markMs < 0 && clock.elapsed() < kTimeoutMs && process.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!grabAs.isEmpty() && start.shownMs < 0 && sampleOf(screen, watched) != before) {
            start.shownMs = double(clock.nsecsElapsed()) / 1e6;
            screen->grabWindow(0).save(grabAs + QStringLiteral("-first.png"));
        }
    }
    if (!grabAs.isEmpty() && start.markMs >= 0) {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        screen->grabWindow(0).save(grabAs + QStringLiteral("-settled.png"));
    }
    // The application ends on a signal as on its menu's Quit.
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    log.write(process.readAllStandardOutput());
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare")
        return runBare(argc, argv);

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const std::optional<Options> parsed = parse(args);
    if (!parsed) {
        std::fprintf(stderr, "usage: %s [runs=3] [--days N=30] [--interval S=10] [--history FOLDER] [--grab FOLDER] [--app PATH] [--keep]\n",
                     argv[0]);
        return 2;
    }
    const Options options = *parsed;
    if (!QFileInfo::exists(options.app)) {
        std::fprintf(stderr, "no application binary at %s\n", qPrintable(options.app));
        return 2;
    }
    // The temporary home stays for a look at the log afterwards.
    if (options.keep)
        qputenv("QUILLOT_KEEP_TEST_ROOT", "1");
    const TemporaryHome home;
    const QString historyParent = options.historyParent.isEmpty() ? QString() : QDir(options.historyParent).absolutePath();
    if (!home.isValid() || !writeSettings(historyParent)) {
        std::fprintf(stderr, "no temporary home\n");
        return 1;
    }
    const QString data = (historyParent.isEmpty() ? home.home() : historyParent) + QLatin1String(DataFolder::kFolderName);
    const QString logPath = home.root() + QStringLiteral("/startup.log");
    {
        // Painting needs fonts, not a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication generator(argc, argv);
        DemoHistoryOptions history;
        history.days = options.days;
        history.lastDay = QDate::currentDate();
        history.intervalSeconds = options.intervalSeconds;
        history.dayStart = QTime(0, 0);
        history.dayEnd = QTime(23, 59, 59);
        history.lunchMinutes = 0;
        history.notAfter = QDateTime::currentDateTime().addSecs(-options.intervalSeconds);
        history.paintEvery = 60;
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (QFileInfo::exists(data + QStringLiteral("/usage.sqlite"))) {
            std::printf("history: the one in %s\n", qPrintable(data));
        } else {
            if (!generateDemoHistory(data, history, &error)) {
                std::fprintf(stderr, "generation failed: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("history: %d days every %d s up to now, written in %.1f s\n", options.days, options.intervalSeconds,
                        double(timer.elapsed()) / 1000);
        }
        std::fflush(stdout);
    }

    BenchDesktop desktop(QSize(3840, 2160));
    if (!desktop.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.error()));
        return 1;
    }
    QApplication qapp(argc, argv);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11"));
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> ratios;
    for (int run = 0; run < options.runs; ++run) {
        const QString loadBefore = loadAverage();
        const Start bare = timeStart(self, {QStringLiteral("--bare")}, kBarePainted, environment, logPath);
        const Start app = timeStart(options.app, {}, kAppSettled, environment, logPath);
        if (bare.markMs < 0 || app.markMs < 0) {
            std::printf("run %d: %s never came (log: %s)\n", run + 1, bare.markMs < 0 ? "the bare window's paint" : "the settled window",
                        qPrintable(logPath));
            continue;
        }
        ratios.push_back(app.markMs / bare.markMs);
        std::printf("run %d: bare window painted %.0f ms, application settled %.0f ms: %.2fx (load %s before, %s after)\n", run + 1,
                    bare.markMs, app.markMs, app.markMs / bare.markMs, qPrintable(loadBefore), qPrintable(loadAverage()));
        std::fflush(stdout);
    }
    if (!ratios.empty())
        std::printf("settled / bare: median %.2fx, worst %.2fx over %zu runs (goal: at most 2x)\n", median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()), ratios.size());

    if (!options.grabFolder.isEmpty()) {
        QDir().mkpath(options.grabFolder);
        for (const int scale : {1, 2}) {
            QProcessEnvironment scaled = environment;
            scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
            const QString name = options.grabFolder + QStringLiteral("/startup-scale%1").arg(scale);
            const Start app = timeStart(options.app, {}, kAppSettled, scaled, logPath, name);
            std::printf("scale %d: screen changed at %.0f ms, settled at %.0f ms; grabs %s-first.png and -settled.png\n", scale,
                        app.shownMs, app.markMs, qPrintable(name));
        }
    }
    std::printf("log: %s\n", qPrintable(logPath));
    return 0;
}

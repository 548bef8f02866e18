// Moving the data folder, beside `cp -a` + `rm -r` of the same tree.
//
// Generates a data folder of 43,200 captures (30 days at a 60 s interval, in their hour
// folders, incompressible bytes of a typical screenshot's size) with its three databases,
// then moves it to another folder on the same file system and to another file system
// (/dev/shm when it is there), each time beside `cp -a` + `rm -r` of an identical tree made
// just before. The move includes its byte-for-byte check and the sync of the copies before
// the originals go; `cp -a` does neither. While the move runs, and while `cp -a` and `rm -r`
// run beside the same event loop, a 16 ms timer records the longest gap between its ticks
// (the window's responsiveness; the second figure is what the machine's load alone costs).
// Goal: the move within 1.5x of `cp -a` + `rm -r` on both.
// Run: build/bench/move [parent folder on the first file system] [bytes per capture, 60000]

#include "app/DataFolderMove.h"
#include "capture/DataFolder.h"
#include "capture/StoreConnection.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
constexpr int kCaptures = 43200;
constexpr int kIntervalSeconds = 60;
constexpr double kGoalRatio = 1.5;

void generate(const QString& dataFolder, qint64 bytesPerCapture)
{
    QRandomGenerator random(7);
    QByteArray bytes(bytesPerCapture, Qt::Uninitialized);
    const qint64 first = QDateTime(QDate(2026, 11, 1), QTime(0, 0)).toSecsSinceEpoch();
    QString madeFolder;
    for (int i = 0; i < kCaptures; ++i) {
        const qint64 epoch = first + qint64(i) * kIntervalSeconds;
        const QString folder = dataFolder + QStringLiteral("/screenshots/") + DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(epoch));
        if (folder != madeFolder)
            QDir().mkpath(madeFolder = folder);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(folder + QLatin1Char('/') + QString::number(epoch) + QStringLiteral(".jpeg"));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    for (const char* name : {DataFolder::kTextDatabase, DataFolder::kUsageDatabase, DataFolder::kNotesDatabase}) {
        auto db = StoreConnection::open(dataFolder + QLatin1Char('/') + QLatin1String(name));
        db->exec("CREATE TABLE rows (id INTEGER PRIMARY KEY, at INTEGER, text TEXT)");
        db->exec("BEGIN");
        for (int i = 0; i < kCaptures; ++i)
            db->exec(("INSERT INTO rows (at, text) VALUES (" + std::to_string(first + i * kIntervalSeconds)
                      + ", 'recognised text of a capture, a few lines of words')").c_str());
        db->exec("COMMIT");
    }
}

// The event loop's longest pause between the ticks of a 16 ms timer while `busy` holds.
struct GapMeter {
    QElapsedTimer tick, since;
    QTimer ticker;
    qint64 longestMs = 0, atMs = 0;
    GapMeter()
    {
        ticker.setInterval(16);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 gap = tick.restart();
            if (gap > longestMs) {
                longestMs = gap;
                atMs = since.elapsed();
            }
        });
    }
    void run(const std::function<bool()>& busy)
    {
        tick.start();
        since.start();
        ticker.start();
        while (busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ticker.stop();
    }
};

// Runs a program with the event loop turning, as the move runs beside it.
double runMs(const QString& program, const QStringList& arguments, GapMeter& meter)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    meter.run([&] { return process.state() != QProcess::NotRunning; });
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return double(timer.nsecsElapsed()) / 1e6;
}

void compare(const char* label, const QString& parent, qint64 bytesPerCapture)
{
    const QString work = parent + QStringLiteral("/quillot-bench-move");
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/to-cp"));
    QDir().mkpath(work + QStringLiteral("/to-move"));
    const QString home = QDir::homePath();

    // The anchor: an identical tree, copied and removed by the system's tools.
    const QString copySource = home + QStringLiteral("/cp-source/QuillotData");
    generate(copySource, bytesPerCapture);
    GapMeter copyGaps;
    const double copyMs = runMs(QStringLiteral("cp"), {QStringLiteral("-a"), copySource, work + QStringLiteral("/to-cp/")}, copyGaps)
        + runMs(QStringLiteral("rm"), {QStringLiteral("-r"), copySource}, copyGaps);

    Settings::shared().setValue(QString::fromLatin1(kRootPathKey), home + QStringLiteral("/move-source"));
    generate(rootPath(), bytesPerCapture);
    DataFolderMove::Services services;
    services.stopRecording = services.startRecording = services.reopenStores = [] {};
    services.dataFolder = [] { return rootPath(); };
    services.startDelayMs = 0;
    DataFolderMove move(services);
    int updates = 0;
    QObject::connect(&move, &DataFolderMove::changed, [&] { ++updates; });
    QElapsedTimer timer;
    timer.start();
    GapMeter moveGaps;
    move.startMove(work + QStringLiteral("/to-move"));
    moveGaps.run([&] { return move.state() == DataFolderMove::State::inProgress; });
    const double moveMs = double(timer.nsecsElapsed()) / 1e6;
    const bool ok = move.state() == DataFolderMove::State::succeeded;
    std::printf("%-16s cp -a + rm -r %8.0f ms | move %8.0f ms (%s, %lld files) | ratio %.2f (goal <= %.1f)\n"
                "%-16s longest event-loop gap: during the move %lld ms (at %lld ms, %d view updates), "
                "beside cp -a + rm -r %lld ms\n",
                label, copyMs, moveMs, ok ? "succeeded" : qPrintable(move.failureText()), qlonglong(move.completedFiles()),
                moveMs / copyMs, kGoalRatio, "", qlonglong(moveGaps.longestMs), qlonglong(moveGaps.atMs), updates,
                qlonglong(copyGaps.longestMs));
    Settings::shared().remove(QString::fromLatin1(kRootPathKey));
    QDir(work).removeRecursively();
    QDir(home + QStringLiteral("/move-source")).removeRecursively();
    QDir(home + QStringLiteral("/cp-source")).removeRecursively();
}
}

int main(int argc, char** argv)
{
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const qint64 bytesPerCapture = argc > 2 ? QByteArray(argv[2]).toLongLong() : 60000;
    TemporaryHome home(parent);
    QCoreApplication app(argc, argv);
    std::printf("%d captures of %lld bytes\n", kCaptures, qlonglong(bytesPerCapture));
    compare("same file system", parent, bytesPerCapture);
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        compare("to /dev/shm", QStringLiteral("/dev/shm"), bytesPerCapture);
    else
        std::printf("no /dev/shm: the other file system was not measured\n");
    return 0;
}

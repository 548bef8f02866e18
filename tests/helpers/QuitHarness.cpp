// The application as its program runs it (the same start, event loop and end), with a
// data-folder move started at once, for the tests of a quit during a move:
//   quillot_quit_harness move DESTINATION STEP INDEX
//     sends itself SIGTERM when the move reaches STEP (copying, verifying, synced, renamed,
//     settingSaved, removing) at file INDEX (-1: the first time), and lets the move go on only
//     once the quit has begun; the line "[Harness] quit sent at <ms>" gives the moment on the
//     monotonic clock (QElapsedTimer::msecsSinceReference).
//   quillot_quit_harness relaunch DESTINATION
//     once the move has succeeded, presses the settings window's "Quit & Relaunch"; started on
//     the moved data folder it only runs, and says "[Harness] running on <data folder>".
//   quillot_quit_harness note TEXT
//     saves a note of TEXT at once, as the timeline saves one the person typed, and runs.

#include "app/ApplicationMain.h"
#include "app/lanternApp.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "core/KRLogger.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

namespace {
void say(const QString& line)
{
    KRLogger::shared().log(QStringLiteral("[Harness] ") + line);
}

// The monotonic clock's reading, as another process's QElapsedTimer gives it.
qint64 monotonicMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

void pressRelaunch()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (button && button->text().contains(QLatin1String("Relaunch"))) {
            say(QStringLiteral("pressing ") + button->text());
            button->click();
            return;
        }
    }
    say(QStringLiteral("no Quit & Relaunch button"));
}
}

int main(int argc, char* argv[])
{
    using DataFolderMover::Step;
    const std::map<std::string, Step> steps = {
        {"copying", Step::copying}, {"verifying", Step::verifying}, {"synced", Step::synced},
        {"renamed", Step::renamed}, {"settingSaved", Step::settingSaved}, {"removing", Step::removing},
    };
    const std::string mode = argc > 2 ? argv[1] : "";
    const bool relaunch = mode == "relaunch" && argc == 3;
    if (mode == "note" && argc == 3) {
        ApplicationMain::Hooks hooks;
        hooks.started = [note = QString::fromLocal8Bit(argv[2])](lanternApp& application) {
            application.notesManager().addNoteInBackground(note, QDateTime::currentSecsSinceEpoch(), [note](bool stored) {
                say((stored ? QStringLiteral("note stored: ") : QStringLiteral("note not stored: ")) + note);
            });
            say(QStringLiteral("note saved: ") + note);
        };
        return ApplicationMain::run(argc, argv, hooks);
    }
    if (!relaunch && !(mode == "move" && argc == 5 && steps.count(argv[3]))) {
        std::fprintf(stderr, "usage: quillot_quit_harness move DESTINATION STEP INDEX | relaunch DESTINATION | note TEXT\n");
        return 2;
    }
    const QString destination = QString::fromLocal8Bit(argv[2]);
    static std::atomic<bool> quitBegun{false};

    ApplicationMain::Hooks hooks;
    if (!relaunch) {
        const Step quitAt = steps.at(argv[3]);
        const qint64 quitIndex = std::stoll(argv[4]);
        hooks.moveStepReached = [quitAt, quitIndex, sent = false](Step step, qint64 index) mutable {
            if (sent || step != quitAt || (quitIndex >= 0 && index != quitIndex))
                return;
            sent = true;
            say(QStringLiteral("quit sent at ") + QString::number(monotonicMs()));
            ::kill(::getpid(), SIGTERM);
            // The move goes on once the quit has begun, so the quit comes in this very step.
            for (int waited = 0; !quitBegun && waited < 5000; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    }
    hooks.started = [relaunch, destination](lanternApp& application) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { quitBegun = true; });
        const QString moved = destination + QStringLiteral("/QuillotData");
        if (rootPath() == moved) {
            say(QStringLiteral("running on ") + rootPath());
            return;
        }
        if (relaunch) {
            application.openSettingsAction()();
            DataFolderMove* move = &application.dataFolderMove();
            QObject::connect(move, &DataFolderMove::changed, move, [move] {
                if (move->state() == DataFolderMove::State::succeeded)
                    QTimer::singleShot(0, &pressRelaunch);
            });
        }
        say(QStringLiteral("moving to ") + destination);
        application.dataFolderMove().startMove(destination);
    };
    return ApplicationMain::run(argc, argv, hooks);
}

/*
 * Carries a day's time-lapse export from the save panel to the closing notice. showExportSavePanel
 * asks for a destination. makeVideo copies the day and paths, registers a cancel flag and hands
 * run to a QtConcurrent pool thread. run logs the inputs, calls TimelapseWriter::write, and queues
 * to the main thread both the progress window and any failure or left-out notice. The progress
 * window pointer and the cancel-flag list are process-wide; cancelExports sets every registered
 * flag, so writers stop between frames.
 */
#include "app/VideoExporter.h"

#include "app/ExportProgressWindow.h"
#include "app/TimelapseWriter.h"
#include "capture/DateHelpers.h"
#include "core/KRLogger.h"
#include "timeline/ViewModel.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One progress window is shared by all exports. The QPointer turns null once the window, which
// deletes itself on close, is gone, so the next show builds a new one.
QPointer<ExportProgressWindow>& progressWindow()
{
    static QPointer<ExportProgressWindow> window;
    return window;
}

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[VideoExporter] ") + message);
}

// The cancel flags of the exports started and not yet ended.
struct RunningExports {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::atomic<bool>>> cancelFlags;
};

// The mutex guards cancelFlags, which makeVideo, the finishing pool tasks and cancelExports reach
// from different threads.
RunningExports& runningExports()
{
    static RunningExports exports;
    return exports;
}

// Posts the call to qApp's event loop, so pool threads never touch widgets. The work runs later,
// after this returns.
void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

// The moment as "yyyy-MM-dd HH:mm:ss +0000", in UTC.
QString dateDescription(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString fileUrl(const QString& path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

}

QString VideoExporter::suggestedFileName(const QDateTime& day)
{
    return QStringLiteral("quillot-") + dayStamp(day) + QStringLiteral(".mp4");
}

// Returns a panel that has no parent, deletes itself on close and is not yet shown; callers open
// it. It starts in the home folder with the suggested name selected.
QFileDialog* VideoExporter::makeSavePanel(const QDateTime& day)
{
    auto* panel = new QFileDialog(nullptr, QStringLiteral("Choose save location"), QDir::homePath());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The message needs a place in the panel, which only Qt's own dialog offers.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    panel->setLabelText(QFileDialog::FileName, QStringLiteral("Filename:"));
    panel->setNameFilter(QStringLiteral("MPEG-4 movie (*.mp4)"));
    // A typed name without a suffix gets one, so "week" becomes "week.mp4".
    panel->setDefaultSuffix(QStringLiteral("mp4"));
    panel->selectFile(suggestedFileName(day));

    auto* message = new QLabel(QStringLiteral("Select where to save your timelapse."), panel);
    message->setObjectName(QStringLiteral("exportMessage"));
    // Qt's own dialog lays itself out in a grid. The label takes a new last row spanning every
    // column (span -1). With any other layout, the label stays a child with no place in it.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, -1);
    return panel;
}

void VideoExporter::showExportSavePanel(ViewModel& model, int fps)
{
    QFileDialog* panel = makeSavePanel(model.selectedDate());
    // The model may be destroyed while the panel is open; this guard makes the handler do nothing
    // then.
    QPointer<ViewModel> shownModel(&model);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, shownModel, fps](int result) {
        const QStringList chosen = panel->selectedFiles();
        // A dismissed panel, an empty selection or a vanished model ends without exporting.
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty() || !shownModel)
            return;
        const QString path = chosen.first();
        log(QStringLiteral("Selected save URL: ") + path);
        // The returned future is dropped. The task runs on regardless and reports only through the
        // log and notices.
        makeVideo(*shownModel, path, fps);
    });
    panel->open();
}

QFuture<void> VideoExporter::makeVideo(const ViewModel& model, const QString& destinationPath, int fps)
{
    // The model changes on the main thread while the export runs: the export works on copies.
    // The list may have been read before the data folder moved; the screenshots are read where
    // they are now.
    return makeVideo(model.selectedDate(), model.imagePathsInFolderInUse(), destinationPath, fps);
}

QFuture<void> VideoExporter::makeVideo(const QDateTime& day, const QStringList& imagePaths,
                                       const QString& destinationPath, int fps)
{
    // Registered before the task starts: a cancel that comes while it waits for a thread stops it too.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        RunningExports& exports = runningExports();
        std::lock_guard lock(exports.mutex);
        exports.cancelFlags.push_back(cancelled);
    }
    // Captures copies of every input, so the caller's objects may change or vanish. The shared_ptr
    // keeps the flag alive for both the task and the list.
    return QtConcurrent::run([day, imagePaths, destinationPath, fps, cancelled] {
        run(day, imagePaths, destinationPath, fps, *cancelled);
        RunningExports& exports = runningExports();
        std::lock_guard lock(exports.mutex);
        // Removes only this export's flag, matched by pointer, after run has returned. From then
        // on, cancelExports no longer reaches it.
        std::erase(exports.cancelFlags, cancelled);
    });
}

// Runs on a pool thread and blocks through the whole encode; every widget step is queued to the
// main thread.
void VideoExporter::run(const QDateTime& day, const QStringList& imagePaths, const QString& destinationPath, int fps,
                        const std::atomic<bool>& cancelled)
{
    log(QStringLiteral("makeVideo"));
    log(QStringLiteral("vm.date: ") + dateDescription(day));
    log(QStringLiteral("vm.imagePaths.count: ") + QString::number(imagePaths.size()));
    log(QStringLiteral("url: ") + fileUrl(destinationPath));
    log(QStringLiteral("fps: ") + QString::number(fps));
    QStringList urls;
    urls.reserve(imagePaths.size());
    for (const QString& path : imagePaths)
        urls.append(fileUrl(path));
    log(QStringLiteral("URLs: [") + urls.join(QStringLiteral(", ")) + QStringLiteral("]"));

    // Queued, so the window may appear after encoding has begun. Because calls queued from one
    // thread run in order, a quick export's later close still runs after this show.
    onMainThread(&VideoExporter::showExportProgressWindow);

    const TimelapseWriter::Result result = TimelapseWriter::write(imagePaths, destinationPath, fps, &cancelled);
    for (const TimelapseWriter::Result::Skipped& image : result.skipped)
        log(QStringLiteral("Skipped ") + fileUrl(image.path) + QStringLiteral(": ") + QString::number(image.size.width())
            + QLatin1Char('x') + QString::number(image.size.height())
            + QStringLiteral(" is larger than a video frame can be"));
    for (const QString& path : result.unreadable)
        log(QStringLiteral("Skipped ") + fileUrl(path) + QStringLiteral(": it could not be read"));
    using Status = TimelapseWriter::Result::Status;
    // Each branch closes the progress window once. Failure and left-out branches close it in their
    // queued lambdas and return; cancelled and fully written exports break to the close at the
    // end.
    switch (result.status) {
    case Status::noValidImages:
    case Status::creationFailed:
        // Copies the description and status, since result is gone when the lambda runs. With no
        // valid images, the user sees the localized text instead of the writer's wording.
        onMainThread([day, error = result.errorDescription, status = result.status] {
            closeExportProgressWindow();
            log(error);
            showExportFailure(day, status == Status::noValidImages ? Strings::text(QStringLiteral("export.failed.no.images")) : error);
        });
        return;
    case Status::writerFailed:
        log(QStringLiteral("Writer error: ") + result.errorDescription);
        onMainThread([day, error = result.errorDescription] {
            closeExportProgressWindow();
            showExportFailure(day, error);
        });
        return;
    // A cancelled export gets only a log line and the closing of the window, with no notice.
    case Status::cancelled:
        log(result.errorDescription);
        break;
    case Status::written: {
        // Counts against every path given. For example, 10 paths with 2 unreadable and 1 too large
        // report 3 of 10 left out. The unreadable count holds both files whose header failed and
        // files whose picture failed to decode.
        const int total = int(imagePaths.size());
        const int unreadable = int(result.unreadable.size());
        const int tooLarge = int(result.skipped.size());
        if (unreadable == 0 && tooLarge == 0) {
            log(QStringLiteral("✅ Video created at ") + destinationPath);
            break;
        }
        // A video short of frames is no success to report as one.
        log(QStringLiteral("Video created at ") + destinationPath + QStringLiteral(" without ")
            + QString::number(unreadable + tooLarge) + QStringLiteral(" of ") + QString::number(total)
            + QStringLiteral(" screenshots (") + QString::number(unreadable) + QStringLiteral(" could not be read, ")
            + QString::number(tooLarge) + QStringLiteral(" too large)"));
        onMainThread([day, destinationPath, total, unreadable, tooLarge] {
            closeExportProgressWindow();
            showExportLeftOut(day, destinationPath, total, unreadable, tooLarge);
        });
        return;
    }
    }
    onMainThread(&VideoExporter::closeExportProgressWindow);
}

QMessageBox* VideoExporter::showExportFailure(const QDateTime& day, const QString& reason)
{
    // The day is passed to formatEpochDate as seconds since the epoch, written as a string; the
    // reason goes into the informative text.
    QMessageBox* box = showExportNotice(
        QStringLiteral("export.failed.title"),
        Strings::format(QStringLiteral("export.failed.x"), {formatEpochDate(QString::number(day.toSecsSinceEpoch()))}),
        Strings::format(QStringLiteral("export.failed.reason.x"), {reason}));
    box->setObjectName(QStringLiteral("exportFailure"));
    return box;
}

QMessageBox* VideoExporter::showExportLeftOut(const QDateTime& day, const QString& destinationPath, int total, int unreadable,
                                              int tooLarge)
{
    // Only non-zero counts get a line, and the saved path always comes last, separated by blank
    // lines. For example, 0 unreadable and 2 too large gives two paragraphs.
    QStringList details;
    if (unreadable > 0)
        details << Strings::format(QStringLiteral("export.partial.unreadable.x"), {unreadable});
    if (tooLarge > 0)
        details << Strings::format(QStringLiteral("export.partial.too.large.x"), {tooLarge});
    details << Strings::format(QStringLiteral("export.partial.saved.x"), {destinationPath});
    QMessageBox* box = showExportNotice(
        QStringLiteral("export.partial.title"),
        Strings::format(QStringLiteral("export.partial.x"),
                        {formatEpochDate(QString::number(day.toSecsSinceEpoch())), unreadable + tooLarge, total}),
        details.join(QStringLiteral("\n\n")));
    box->setObjectName(QStringLiteral("exportLeftOut"));
    return box;
}

// Non-modal and deleted on close, so several notices can stand at once without blocking anything.
// The returned pointer is valid only until the user closes the box.
QMessageBox* VideoExporter::showExportNotice(const QString& titleKey, const QString& text, const QString& details)
{
    auto* box = new QMessageBox(QMessageBox::Warning, Strings::text(titleKey), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setInformativeText(details);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

// Only sets the flags and does not wait. Each writer checks between frames, then removes its own
// flag. Exports still waiting for a pool thread see their flag too.
void VideoExporter::cancelExports()
{
    RunningExports& exports = runningExports();
    std::lock_guard lock(exports.mutex);
    for (const auto& cancelled : exports.cancelFlags)
        *cancelled = true;
}

// A second export reuses the window already shown. A new window is centred on the primary screen's
// available area, a step skipped when there is no primary screen.
void VideoExporter::showExportProgressWindow()
{
    QPointer<ExportProgressWindow>& window = progressWindow();
    if (!window) {
        window = new ExportProgressWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// close() only schedules the deletion. Clearing the pointer now means a show queued after this
// builds a fresh window, even before the old one is destroyed.
void VideoExporter::closeExportProgressWindow()
{
    QPointer<ExportProgressWindow>& window = progressWindow();
    if (window)
        window->close();
    window.clear();
}

// Null when no window is shown or after it was closed.
ExportProgressWindow* VideoExporter::exportProgressWindow()
{
    return progressWindow();
}

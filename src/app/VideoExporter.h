#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class ExportProgressWindow;
class QFileDialog;
class QMessageBox;
class ViewModel;

// Exports the shown day as a time-lapse video: asks where to save it, then writes the video on
// a background task while a small progress window is shown. Every step and every failure is
// logged; a video that was not made, or leaves screenshots out, is also told to the person.
// Holds no state of its own: the
// application keeps one for the menu, and the entry points can as well be called on the class.
class VideoExporter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Main thread. Opens the save panel without blocking; a confirmed location starts the export
    // of the day the model shows at that moment.
    static void showExportSavePanel(ViewModel& model, int fps);

    // The save panel for a day, not yet shown (deletes itself when closed).
    static QFileDialog* makeSavePanel(const QDateTime& day);
    // "quillot-yyyy-MM-dd.mp4" for the day.
    static QString suggestedFileName(const QDateTime& day);

    // Main thread: copies the model's day and screenshot list, as they are in the data folder in
    // use now, then exports them on the shared background pool. The future ends when the video
    // is finished or has failed.
    static QFuture<void> makeVideo(const ViewModel& model, const QString& destinationPath, int fps);
    static QFuture<void> makeVideo(const QDateTime& day, const QStringList& imagePaths,
                                   const QString& destinationPath, int fps);

    // For the end of the process: every export started so far stops at its next frame (or
    // before its first) and removes its temporary file, and logs that it was cancelled.
    static void cancelExports();

    // Main thread. All exports share one window; the first export to end closes it.
    static void showExportProgressWindow();
    static void closeExportProgressWindow();
    static ExportProgressWindow* exportProgressWindow();

    // Main thread. Tells the person that the day's video was not made, and why; not modal.
    static QMessageBox* showExportFailure(const QDateTime& day, const QString& reason);
    // Main thread. Tells the person that the video was made without some of the day's
    // screenshots, how many and why; not modal.
    static QMessageBox* showExportLeftOut(const QDateTime& day, const QString& destinationPath, int total, int unreadable,
                                          int tooLarge);

private:
    static QMessageBox* showExportNotice(const QString& titleKey, const QString& text, const QString& details);
    static void run(const QDateTime& day, const QStringList& imagePaths, const QString& destinationPath, int fps,
                    const std::atomic<bool>& cancelled);
};

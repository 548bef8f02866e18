#include "app/ExportProgressWindow.h"
#include "app/VideoExporter.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QString writeJpeg(const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*TurboJpegEncoder().encodeJpeg(image, 0.8f));
    return path;
}

// Runs an export to its end, including the window's closing on the main thread.
void finish(QFuture<void> future)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The failure messages (or those named `name`) shown now.
QList<QMessageBox*> failureMessages(const QString& name = "exportFailure")
{
    QList<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            shown << qobject_cast<QMessageBox*>(widget);
    }
    return shown;
}

void closeFailureMessages(const QString& name = "exportFailure")
{
    for (QMessageBox* box : failureMessages(name))
        box->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

TEST(VideoExporterTest, SuggestedNameIsTheShownDay)
{
    struct Case {
        QDateTime day;
        QString name;
    };
    const QList<Case> cases = {
        {QDateTime(QDate(2024, 3, 5), QTime(0, 0)), "quillot-2024-03-05.mp4"},
        {QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)), "quillot-2024-03-05.mp4"},
        {QDateTime(QDate(1999, 12, 31), QTime(12, 0)), "quillot-1999-12-31.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoExporter::suggestedFileName(c.day), c.name);
}

TEST(VideoExporterTest, SavePanelAsksForAnMp4InTheHomeFolder)
{
    QFileDialog* panel = VideoExporter::makeSavePanel(QDateTime(QDate(2024, 3, 5), QTime(10, 30)));
    EXPECT_EQ(panel->windowTitle(), "Choose save location");
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Save");
    EXPECT_EQ(panel->labelText(QFileDialog::FileName), "Filename:");
    EXPECT_EQ(panel->nameFilters(), QStringList{"MPEG-4 movie (*.mp4)"});
    EXPECT_EQ(panel->directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(panel->selectedFiles(), QStringList{QDir::home().filePath("quillot-2024-03-05.mp4")});
    const auto* message = panel->findChild<QLabel*>("exportMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), "Select where to save your timelapse.");
    EXPECT_FALSE(panel->isModal());
    delete panel;
}

TEST(VideoExporterTest, ExportLogsEachStepAndClosesTheWindowAtTheEnd)
{
    QTemporaryDir folder;
    const QString first = writeJpeg(folder.filePath("1709629200.jpeg"), {64, 48});
    const QString second = writeJpeg(folder.filePath("1709629260.jpeg"), {64, 48});
    const QString destination = folder.filePath("my day.mp4");
    const QString destinationUrl = QUrl::fromLocalFile(destination).toEncoded();
    const QDateTime day(QDate(2024, 3, 5), QTime(9, 0), QTimeZone::utc());

    LogCapture logs;
    QFuture<void> future = VideoExporter::makeVideo(day, {first, second}, destination, 30);
    finish(future);
    EXPECT_EQ(logs.withPrefix("[VideoExporter]"),
              (QStringList{"[VideoExporter] makeVideo", "[VideoExporter] vm.date: 2024-03-05 09:00:00 +0000",
                           "[VideoExporter] vm.imagePaths.count: 2", "[VideoExporter] url: " + destinationUrl,
                           "[VideoExporter] fps: 30",
                           "[VideoExporter] URLs: [file://" + first + ", file://" + second + "]",
                           "[VideoExporter] ✅ Video created at " + destination}));
    EXPECT_TRUE(QFile::exists(destination));
    EXPECT_EQ(VideoExporter::exportProgressWindow(), nullptr);
}

TEST(VideoExporterTest, ADayWithoutScreenshotsLogsNoValidImagesAfterClosingTheWindow)
{
    QTemporaryDir folder;
    const QString destination = folder.filePath("empty.mp4");
    LogCapture logs;
    finish(VideoExporter::makeVideo(QDateTime::currentDateTime(), {}, destination, 15));
    EXPECT_EQ(logs.withPrefix("[VideoExporter]").last(), "[VideoExporter] No valid images");
    EXPECT_FALSE(logs.contains("[VideoExporter] ✅ Video created at " + destination));
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(VideoExporter::exportProgressWindow(), nullptr);
    EXPECT_EQ(failureMessages().size(), 1);
    closeFailureMessages();
}

TEST(VideoExporterTest, AFailedExportTellsTheDayAndTheReasonAndLeavesNoFile)
{
    closeFailureMessages();
    QTemporaryDir folder;
    const QString shot = writeJpeg(folder.filePath("1709629200.jpeg"), {64, 48});
    const QDateTime day(QDate(2024, 3, 5), QTime(9, 0));
    struct Case {
        const char* name;
        QStringList images;
        QString destination;
        QString reasonStart;
    };
    const QList<Case> cases{
        {"no readable screenshot", {folder.filePath("missing.jpeg")}, folder.filePath("empty.mp4"),
         "None of the day's screenshots could be read."},
        {"folder that is not there", {shot}, folder.filePath("gone/day.mp4"), "Cannot create a file in " + folder.filePath("gone")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish(VideoExporter::makeVideo(day, c.images, c.destination, 15));
        const QList<QMessageBox*> shownNow = failureMessages();
        ASSERT_EQ(shownNow.size(), 1) << "a failure is not silent";
        QMessageBox* shown = shownNow.first();
        EXPECT_EQ(shown->windowTitle(), "Export Failed");
        EXPECT_EQ(shown->text(), "The video of 5 March 2024 could not be made.");
        EXPECT_TRUE(shown->informativeText().startsWith(c.reasonStart)) << shown->informativeText().toStdString();
        EXPECT_FALSE(shown->isModal());
        EXPECT_EQ(VideoExporter::exportProgressWindow(), nullptr);
        EXPECT_FALSE(QFile::exists(c.destination));
        EXPECT_EQ(QDir(QFileInfo(c.destination).absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(".mp4"),
                  QStringList{});
        closeFailureMessages();
    }

    // A video that is made tells nothing beyond closing the window.
    finish(VideoExporter::makeVideo(day, {shot}, folder.filePath("made.mp4"), 15));
    EXPECT_TRUE(QFile::exists(folder.filePath("made.mp4")));
    EXPECT_TRUE(failureMessages().isEmpty());
}

// A screenshot the export cannot read (deleted meanwhile, or damaged) leaves its frame out of
// the video, which is kept; the person is told how many of the day's screenshots it lacks and
// why, and the log does not call it a success.
TEST(VideoExporterTest, ScreenshotsLeftOutOfTheVideoAreCountedAndTold)
{
    QTemporaryDir folder;
    QStringList shots;
    for (const char* name : {"1709629200.jpeg", "1709629260.jpeg", "1709629320.jpeg"})
        shots << writeJpeg(folder.filePath(name), {64, 48});
    const QString damaged = folder.filePath("1709629290.jpeg");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
    }
    const QString deleted = folder.filePath("1709629230.jpeg");
    const QDateTime day(QDate(2024, 3, 5), QTime(9, 0));
    struct Case {
        const char* name;
        QStringList images;
        QString text;
    };
    const QList<Case> cases{
        {"one deleted before its frame was made", {shots[0], deleted, shots[1], shots[2]},
         "The video of 5 March 2024 leaves out 1 of the day's 4 screenshots."},
        {"one deleted and one damaged", {shots[0], deleted, shots[1], damaged, shots[2]},
         "The video of 5 March 2024 leaves out 2 of the day's 5 screenshots."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString video = folder.filePath("day.mp4");
        LogCapture logs;
        finish(VideoExporter::makeVideo(day, c.images, video, 15));
        EXPECT_TRUE(QFile::exists(video));
        EXPECT_FALSE(logs.contains("[VideoExporter] ✅ Video created at " + video));
        EXPECT_TRUE(logs.contains("[VideoExporter] Skipped " + QUrl::fromLocalFile(deleted).toString() + ": it could not be read"));
        const QList<QMessageBox*> shown = failureMessages("exportLeftOut");
        ASSERT_EQ(shown.size(), 1) << "a video short of frames is told";
        EXPECT_EQ(shown.first()->text(), c.text);
        EXPECT_TRUE(shown.first()->informativeText().contains("could not be read")) << shown.first()->informativeText().toStdString();
        EXPECT_TRUE(shown.first()->informativeText().contains(video));
        EXPECT_FALSE(shown.first()->isModal());
        EXPECT_EQ(VideoExporter::exportProgressWindow(), nullptr);
        closeFailureMessages("exportLeftOut");
        QFile::remove(video);
    }
}

TEST(VideoExporterTest, ExportsShareOneProgressWindow)
{
    VideoExporter::showExportProgressWindow();
    QPointer<ExportProgressWindow> window = VideoExporter::exportProgressWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Export Progress");
    EXPECT_EQ(window->size(), QSize(250, 100));
    // Titled and closable only: a window manager that honours the hints draws no other button.
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->findChild<QLabel*>("exportingLabel")->text(), "Exporting…");

    VideoExporter::showExportProgressWindow();
    EXPECT_EQ(VideoExporter::exportProgressWindow(), window);

    VideoExporter::closeExportProgressWindow();
    EXPECT_EQ(VideoExporter::exportProgressWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    // Closing when none is shown is harmless.
    VideoExporter::closeExportProgressWindow();
}

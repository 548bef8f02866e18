#pragma once

#include "capture/ScreenshotManagerDelegate.h"
#include "platform/Cancellable.h"

#include <QImage>
#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct Platform;
class CleanupGate;
class CopySources;
class RecognitionQueue;
class StoreWriter;
class UsageManager;

// The capture engine: owns the capture timer, stops over sleep and lock, and carries each
// capture from the screen to <data>/screenshots/yyyy/MM/dd/HH/<epoch>.jpeg, then on to text
// recognition and the usage record. Lives on the main thread.
class ScreenshotManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPermissions READ hasPermissions NOTIFY hasPermissionsChanged)
    Q_PROPERTY(bool directoryExists READ directoryExists NOTIFY directoryExistsChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)

public:
    ScreenshotManager(Platform& platform, UsageManager* usageManager, QObject* parent = nullptr);
    ~ScreenshotManager() override;

    bool hasPermissions() const { return m_hasPermissions; }
    bool directoryExists() const { return m_directoryExists; }
    bool isRunning() const { return m_isRunning; }
    // Clearing the flag from outside leaves the timer alive until its next tick, which stops it.
    void setIsRunning(bool running);

    // Settings read at every use (the interval only when recording starts).
    bool captureAllScreens() const;
    bool captureAllScreensHighQuality() const;
    qint64 interval() const;
    bool textSearchEnabled() const;
    double compression() const;

    void setDelegate(std::shared_ptr<ScreenshotManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ScreenshotManagerDelegate> delegate() const { return m_delegate; }
    UsageManager* usageManager() const { return m_usageManager; }

    void screenDidSleep();
    void screenDidWake();
    void startRecording();
    void stopRecording();
    // While the data folder moves nothing may write into it: every start of recording and
    // every capture is refused (the first one logged) until the hold ends. Ending the hold
    // starts nothing.
    void setRecordingHeld(bool held);
    // At the quit: stops recording for good; no capture is taken and nothing starts it again.
    void endRecording();
    bool isRecordingHeld() const { return m_recordingHeld; }
    std::optional<QImage> getImageAccountingForBlacklistedWindows();
    void takeScreenshot();
    // Recognises the copy, records its text and removes the copy before returning.
    void doOCR(const QString& copyPath);
    // What doOCR does, without needing the engine to still exist. `source`: the image the copy
    // was encoded from, when still at hand.
    // `recordWriter`, when given, writes the copy's row (see SearchManager::setRecordWriter).
    static void recognizeCopy(Platform& platform, const QString& copyPath, const QImage& source = QImage(),
                              std::shared_ptr<StoreWriter> recordWriter = {});
    // True once the usage rows and text rows handed on so far are written (or given up).
    bool waitForRecords(int timeoutMs);
    // While the data folder moves: the usage and text rows are written until `drainBy`, then
    // those left wait, with every later one, until releaseRecords (StoreWriter::holdForMove).
    // Any thread.
    void holdRecordsForMove(std::chrono::steady_clock::time_point drainBy, const std::atomic<bool>& stop);
    void releaseRecords();
    // At the end of the process: both record writers take no more rows and go on with those
    // waiting until `deadline`; true once both have ended by then.
    bool endRecordWriters(QDeadlineTimer deadline);
    // Where the captures' copies wait for recognition; it outlives the engine while it has
    // work left.
    RecognitionQueue& recognitionQueue() const { return *m_recognitionQueue; }
    // What every clean-up of this engine's data folder asks before it begins.
    CleanupGate& cleanupGate() const { return *m_cleanupGate; }
    // The images the waiting copies were made from, and those on their way there.
    const CopySources& copySources() const { return *m_copySources; }
    QString createOutputFolder();
    std::optional<QByteArray> jpegDataFrom(const QImage& image, float factor);

    // The timer period actually used for an interval setting: at least 1 s, at most a day.
    static qint64 clampedIntervalSeconds(qint64 seconds);

    static constexpr int kRecognitionDelayMs = 4000;

signals:
    void hasPermissionsChanged(bool);
    void directoryExistsChanged(bool);
    void isRunningChanged(bool);

private:
    // True (after the one log line) while recording is held.
    bool refusedWhileHeld();
    void onCaptureTimer();
    void setDirectoryExists(bool exists);
    // The recognition stage's full-quality copy, written before the capture it is read for.
    struct Copy {
        QString path;
        qint64 sizeBytes = 0;
        bool encoded = false;
        bool written = false;
    };
    // None with text search off.
    std::optional<Copy> writeCopy(const QImage& image, const QString& hourFolder, qint64 epochSeconds);
    // Hands a written copy to recognition once its capture is kept; removes it when the capture
    // could not be.
    void handOverCopy(const QImage& image, const Copy& copy, bool captureKept);
    // Step 12.
    void usageStage(qint64 epochSeconds, const std::optional<QString>& bundleIdentifier);
    bool customDataFolderMissing() const;
    // Window numbers of the applications the user hid, collected afresh for every capture.
    std::vector<uint32_t> hiddenWindowNumbers();

    Platform& m_platform;
    bool m_hasPermissions = false;
    bool m_directoryExists = true;
    bool m_isRunning = false;
    bool m_recordingHeld = false;
    bool m_recordingEnded = false;
    bool m_heldStartLogged = false;
    CancellableSet m_cancellables;
    std::shared_ptr<ScreenshotManagerDelegate> m_delegate;
    UsageManager* m_usageManager = nullptr;
    // The captures' records are written on threads of their own: a database held by another
    // program never holds up the window or the capture timer.
    std::unique_ptr<StoreWriter> m_usageWriter;
    // Declared before the queue, whose recognitions write through it and take from the sources.
    std::shared_ptr<StoreWriter> m_textWriter;
    std::shared_ptr<CopySources> m_copySources;
    quint64 m_captureCount = 0;
    std::optional<qint64> m_lastCaptureEpochSeconds;
    std::shared_ptr<RecognitionQueue> m_recognitionQueue;
    std::shared_ptr<CleanupGate> m_cleanupGate;
};

// A number as the log writes it: shortest round-trip digits, always with a fraction
// ("0.5", "1.0", "1920.0"), so log readers see the same text for the same value.
QString shortestDecimal(double value);
QString shortestDecimal(float value);

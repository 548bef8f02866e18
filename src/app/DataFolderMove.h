#pragma once

#include "app/DataFolderMover.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

// The state of one data-folder move as its views show it, and the steps between: the checks
// on a worker thread, the confirmation, the worker started 5.0 s after recording stopped, its
// progress, and the outcome. Lives on the main thread; the threads only post results to it.
class DataFolderMove : public QObject {
    Q_OBJECT
public:
    enum class State { idle, checking, confirmationPending, inProgress, failed, succeeded };

    struct Services {
        std::function<void()> stopRecording;
        std::function<void()> startRecording;
        // From the start of a move to its end nothing else may start recording.
        std::function<void(bool held)> holdRecording;
        // Run on the worker's thread before the first file is read; `interrupted` turns true
        // when the move is to end (a quit), and nothing there may then keep it waiting.
        std::function<void(const std::atomic<bool>& interrupted)> closeStores;
        // The stores that belong to the main thread: closed there just before the worker
        // starts, so the worker never waits for the main thread.
        std::function<void()> closeMainThreadStores;
        // Run on the main thread once the worker has ended, whatever the outcome.
        std::function<void()> reopenStores;
        std::function<QString()> dataFolder;   // the folder being moved (rootPath)
        // Test seam: the worker reaching each step (DataFolderMover::Hooks::reached).
        std::function<void(DataFolderMover::Step step, qint64 index)> reached;
        DataFolderMover::Environment environment = DataFolderMover::Environment::system();
        int startDelayMs = 5000;
    };

    explicit DataFolderMove(Services services, QObject* parent = nullptr);
    ~DataFolderMove() override;

    void runPreflightChecks(const QString& destination);
    void cancelMove();
    void startMove(const QString& destination);
    void clearPreflightError();
    // At the end of the process: the move stops at its next step, and this waits until
    // `deadline` for its worker; true once no worker runs.
    bool endWorker(QDeadlineTimer deadline);

    State state() const { return m_state; }
    const QString& preflightError() const { return m_preflightError; }
    const QString& destination() const { return m_destination; }
    quint64 dataSizeBytes() const { return m_dataSizeBytes; }
    bool isRemovable() const { return m_isRemovable; }
    bool replacesIncompleteCopy() const { return m_replacesIncompleteCopy; }
    const QString& failureText() const { return m_failureText; }
    double progress() const { return m_progress; }
    qint64 completedFiles() const { return m_completedFiles; }
    qint64 totalFiles() const { return m_totalFiles; }
    const QString& currentFile() const { return m_currentFile; }
    const QStringList& leftBehind() const { return m_leftBehind; }

signals:
    void changed();

private:
    void setState(State state);
    void runWorker(const QString& destination);
    void applyProgress();
    void finish(const DataFolderMover::Result& result);
    void interrupt();

    Services m_services;
    State m_state = State::idle;
    QString m_preflightError, m_destination, m_failureText, m_currentFile;
    quint64 m_dataSizeBytes = 0;
    bool m_isRemovable = false;
    bool m_replacesIncompleteCopy = false;
    // Each check run has its number; a result whose run was cancelled or overtaken is dropped.
    int m_checksRun = 0;
    double m_progress = 0.0;
    qint64 m_completedFiles = 0, m_totalFiles = 0;
    QStringList m_leftBehind;

    // The view follows the files at most every kProgressIntervalMs: a fast move finishes
    // thousands of files a second, and a repaint for each would keep the window busy.
    static constexpr int kProgressIntervalMs = 50;
    QMutex m_progressMutex;
    QString m_pendingFile;
    qint64 m_pendingIndex = 0, m_pendingCount = 0;
    bool m_progressPending = false, m_progressScheduled = false;

    std::atomic<bool> m_interrupted{false};
    std::mutex m_workerMutex;
    std::condition_variable m_workerChanged;
    bool m_workerEnded = false;
    std::thread m_worker;
};

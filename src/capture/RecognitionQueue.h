#pragma once

#include "capture/CaptureLeftovers.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class TaskQueue;

// The captures' full-quality copies waiting for text recognition. The copies on disk are the
// queue: only their paths are held here, and what a process leaves behind when it ends is
// found again by the next one. Recognitions run on the background queue, oldest capture
// first and at most a fixed number at once; when the waiting copies grow past a total size,
// the oldest are dropped. No copy is ever recognised by two recognitions at once.
// Safe from any thread. Made with std::make_shared: its work keeps it alive.
class RecognitionQueue : public std::enable_shared_from_this<RecognitionQueue> {
public:
    // Recognises one copy, records its text and removes it, on the background queue.
    using Recognize = std::function<void(const QString& copyPath)>;

    struct Limits {
        int concurrentRecognitions = 1;
        qint64 backlogBytes = 0;
        // One at a time and 256 MB of waiting copies.
        static Limits standard();
    };

    struct Backlog {
        int waiting = 0;
        int running = 0;
        qint64 waitingBytes = 0;
    };

    // A new copy is recognised this long after its capture.
    static constexpr int kRecognitionDelayMs = 4000;

    // Recognitions run on `recognitionWorker`, everything else (looks through the folder,
    // delays) on `backgroundQueue`; without a worker, all on the background queue.
    RecognitionQueue(TaskQueue& backgroundQueue, Recognize recognize);
    RecognitionQueue(TaskQueue& backgroundQueue, Recognize recognize, Limits limits);
    RecognitionQueue(TaskQueue& backgroundQueue, TaskQueue& recognitionWorker, Recognize recognize, Limits limits);

    // A capture's copy about to be written, before its capture is: a look through the folder
    // leaves it to addNewCopy or abandonCopy, as its capture may not be there yet.
    void copyOnItsWay(const QString& copyPath);
    // A capture's copy, just written, and its capture after it: it waits out the recognition
    // delay first.
    void addNewCopy(const QString& copyPath, qint64 sizeBytes);
    // A copy on its way that is not to be read after all (it or its capture could not be
    // written, and it has been removed).
    void abandonCopy(const QString& copyPath);

    // Looks through the data folder on the background queue: removes the temporaries of
    // writes that never finished and queues every leftover copy, oldest first.
    void queueLeftoverCopies(const QString& dataFolder);
    // The data folder a capture just wrote into: looked through when it is not the one looked
    // through last, or was missing then.
    void dataFolderInUse(const QString& dataFolder);

    // While the data folder moves: no recognition starts, and this returns once those under
    // way have ended, so no row goes into an index that has already been copied. Copies keep
    // arriving and wait. `release` lets them run again.
    void holdForMove();
    void release();

    Backlog backlog() const;
    Limits limits() const;
    // Takes effect at the next copy that arrives or finishes.
    void setLimits(Limits limits);

private:
    struct Waiting {
        QString path;
        qint64 sizeBytes = 0;
        bool isDue = false;
    };
    using Key = std::pair<qint64, QString>;   // epoch seconds, path: oldest capture first

    void scan(const QString& dataFolder);
    void markDue(const QString& copyPath);
    // Adds a copy unless it is waiting or being recognised already; true when added.
    bool insertLocked(qint64 epochSeconds, const QString& copyPath, qint64 sizeBytes, bool isDue);
    std::vector<Waiting> trimLocked();
    void drop(const std::vector<Waiting>& dropped, qint64 backlogBytes) const;
    void startDueRecognitions();
    // One recognition handed to the worker; it ends with its task, run or not.
    struct Running {
        Running(std::shared_ptr<RecognitionQueue> queue, QString path)
            : queue(std::move(queue))
            , path(std::move(path))
        {
        }
        ~Running();
        std::shared_ptr<RecognitionQueue> queue;
        QString path;
        bool ended = false;
    };
    void recognizeOne(Running& running);
    void endRecognition(const QString& copyPath);

    TaskQueue& m_backgroundQueue;
    TaskQueue& m_recognitionWorker;
    const Recognize m_recognize;

    mutable std::mutex m_mutex;
    Limits m_limits;
    std::map<Key, Waiting> m_waiting;
    QHash<QString, qint64> m_waitingEpochs;
    QSet<QString> m_running;
    qint64 m_waitingBytes = 0;
    QSet<QString> m_onItsWay;
    QString m_scannedFolder;
    bool m_held = false;
    std::condition_variable m_recognitionEnded;
};

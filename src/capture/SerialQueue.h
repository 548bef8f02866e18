#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A labelled serial executor whose callers always wait: work items run one at a time, each
// on the thread that submitted it, while the queue is held. Since every caller waits anyway,
// running in place gives the same order and exclusion as a worker thread of its own, without
// starting and joining a thread for every short-lived store (one is made per capture).
class SerialQueue {
public:
    explicit SerialQueue(QString label);

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // Runs `work` on the queue and returns once it has finished. Called from a work item of
    // this same queue it runs at once: waiting for itself would never end. The work's
    // exception reaches the caller.
    void sync(const std::function<void()>& work);

    template <typename T>
    T sync(const std::function<T()>& work)
    {
        T result{};
        sync([&] { result = work(); });
        return result;
    }

    // True while the calling thread runs one of this queue's work items.
    bool isCurrent() const { return m_runner.load() == std::this_thread::get_id(); }

private:
    QString m_label;
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_runner{};
};

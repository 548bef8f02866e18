#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A labelled serial executor: one worker thread runs the submitted work items one at a time,
// in submission order. `sync` waits until its item has run, so a store can keep all of its
// database work on one thread while every caller sees a plain synchronous call.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Runs what was already submitted, then ends the worker.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // Runs `work` on the queue and returns once it has finished. Called from a work item of
    // this same queue it runs at once in place: waiting for itself would never end.
    void sync(const std::function<void()>& work);

    template <typename T>
    T sync(const std::function<T()>& work)
    {
        T result{};
        sync([&] { result = work(); });
        return result;
    }

    // True on this queue's worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_worker.get_id(); }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stopping = false;
    std::thread m_worker;
};

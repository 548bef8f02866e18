#pragma once

#include <memory>
#include <mutex>

// A process-wide instance made on first use, from any thread, exactly once until it is
// ended. Ending it is for tests only: each test starts from what a fresh process would see
// (its own HOME, settings file and log folder), and the next use makes a new one there.
// No other thread may still use the instance while it is ended.
template <typename T>
class SharedInstance {
public:
    using Factory = std::unique_ptr<T> (*)();

    explicit SharedInstance(Factory make)
        : m_make(make)
    {
    }

    T& get()
    {
        std::lock_guard lock(m_mutex);
        if (!m_instance)
            m_instance = m_make();
        return *m_instance;
    }

    void end()
    {
        std::unique_ptr<T> ended;
        {
            std::lock_guard lock(m_mutex);
            ended = std::move(m_instance);
        }
        // Destroyed outside the lock: a destructor may log, which uses other shared instances.
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<T> m_instance;
    Factory m_make;
};

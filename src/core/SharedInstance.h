#pragma once

#include <memory>
#include <mutex>

// A process-wide instance made on first use, from any thread, exactly once until it is
// ended. Ending it is for tests only: each test starts from what a fresh process would see
// (its own HOME, settings file and log folder), and the next use makes a new one there.
// No other thread may still use the instance while it is ended.
//
// The instance lives until the process ends and is never destroyed by the exit handlers: a
// thread the process leaves running at its end (work given up on at quit, a library's own
// thread) may still log or read a setting while the static objects are destroyed.
template <typename T>
class SharedInstance {
public:
    using Factory = std::unique_ptr<T> (*)();

    explicit SharedInstance(Factory make)
        : m_make(make)
    {
    }

    ~SharedInstance() = default;
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    T& get()
    {
        std::lock_guard lock(m_mutex);
        if (!m_instance)
            m_instance = m_make().release();
        return *m_instance;
    }

    void end()
    {
        T* ended = nullptr;
        {
            std::lock_guard lock(m_mutex);
            ended = m_instance;
            m_instance = nullptr;
        }
        // Destroyed outside the lock: a destructor may log, which uses other shared instances.
        delete ended;
    }

private:
    std::mutex m_mutex;
    // Owned, but deliberately not by a smart pointer: see above.
    T* m_instance = nullptr;
    Factory m_make;
};

#include "capture/CleanupGate.h"

#include <chrono>

namespace {
// How often a waiting move looks whether it is to stop.
constexpr int kStopLookMs = 50;
}

CleanupGate::Admission CleanupGate::admit()
{
    std::lock_guard lock(m_mutex);
    if (m_moveUnderWay)
        return nullptr;
    ++m_running;
    // The gate outlives every admission: the work a clean-up leaves queued may outlast the
    // engine that owns the gate.
    return Admission(this, [gate = shared_from_this()](void*) { gate->ended(); });
}

void CleanupGate::ended()
{
    std::lock_guard lock(m_mutex);
    --m_running;
    m_ended.notify_all();
}

void CleanupGate::setMoveUnderWay(bool underWay)
{
    std::lock_guard lock(m_mutex);
    m_moveUnderWay = underWay;
}

bool CleanupGate::isMoveUnderWay() const
{
    std::lock_guard lock(m_mutex);
    return m_moveUnderWay;
}

bool CleanupGate::waitUntilNoneRuns(const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_mutex);
    while (m_running > 0) {
        if (stop.load())
            return false;
        m_ended.wait_for(lock, std::chrono::milliseconds(kStopLookMs));
    }
    return true;
}

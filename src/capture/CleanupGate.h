#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Keeps clean-ups and a move of the data folder apart. A clean-up deletes day folders and
// prunes the text index of the folder a move is copying, and its resume would start the
// recording that a finished move leaves stopped. So no clean-up begins while a move is under
// way (from its checks until the move view is left), and a move that begins while one runs
// waits for it to end, its resume included. Safe from any thread; made with std::make_shared.
class CleanupGate : public std::enable_shared_from_this<CleanupGate> {
public:
    // Held by a clean-up until it has ended, in whatever way its work is dropped.
    using Admission = std::shared_ptr<void>;

    // None while a move is under way.
    Admission admit();
    void setMoveUnderWay(bool underWay);
    bool isMoveUnderWay() const;
    // Returns once no clean-up runs (true), or once `stop` turns true (false).
    bool waitUntilNoneRuns(const std::atomic<bool>& stop);

private:
    void ended();

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_running = 0;
    bool m_moveUnderWay = false;
};

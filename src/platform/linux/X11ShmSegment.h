#pragma once

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class X11Connection;

// A System V shared-memory block attached both here and in the X server, so a screen grab
// lands in our memory without passing through the socket. Everything it set up is undone in
// reverse order when it goes; the block is marked for removal as soon as the server holds
// it, so not even a crash can leave it behind.
class X11ShmSegment {
public:
    // None when the server refuses (remote display, no MIT-SHM, no shared memory here).
    static std::shared_ptr<X11ShmSegment> create(std::shared_ptr<X11Connection> connection, std::size_t bytes);
    ~X11ShmSegment();

    X11ShmSegment(const X11ShmSegment&) = delete;
    X11ShmSegment& operator=(const X11ShmSegment&) = delete;

    uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    xcb_shm_seg_t serverSegment() const { return m_segment; }

private:
    X11ShmSegment() = default;

    std::shared_ptr<X11Connection> m_connection;
    int m_shmId = -1;
    uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    xcb_shm_seg_t m_segment = 0;
    bool m_serverAttached = false;
};

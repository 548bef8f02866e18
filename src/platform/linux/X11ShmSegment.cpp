/*
 * Creates a private System V block, maps it here, attaches it to the X server via MIT-SHM, then
 * marks it for removal once the server has answered. Every failure returns null, and dropping the
 * half-built segment runs the destructor, which undoes what was set up.
 */
#include "platform/linux/X11ShmSegment.h"

#include "platform/linux/X11Connection.h"

#include <sys/ipc.h>
#include <sys/shm.h>

std::shared_ptr<X11ShmSegment> X11ShmSegment::create(std::shared_ptr<X11Connection> connection, std::size_t bytes)
{
    if (!connection || bytes == 0)
        return nullptr;
    std::shared_ptr<X11ShmSegment> segment(new X11ShmSegment());
    segment->m_connection = connection;
    segment->m_size = bytes;

    // Owner-only: the block holds screen contents.
    segment->m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    // From here, an early return lets the destructor detach and remove whatever was already made.
    if (segment->m_shmId < 0)
        return nullptr;
    void* address = shmat(segment->m_shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
        return nullptr;
    segment->m_data = static_cast<uint8_t*>(address);

    xcb_connection_t* c = connection->get();
    segment->m_segment = xcb_generate_id(c);
    const auto cookie = xcb_shm_attach_checked(c, segment->m_segment, uint32_t(segment->m_shmId), 0);
    // The checked request makes this wait for the server's answer, so the removal below follows
    // it.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    // Once the server answered, it holds the block (or never will): from here the kernel
    // frees it with the last detach.
    shmctl(segment->m_shmId, IPC_RMID, nullptr);
    segment->m_shmId = -1;
    if (error || xcb_connection_has_error(c))
        return nullptr;
    segment->m_serverAttached = true;
    return segment;
}

X11ShmSegment::~X11ShmSegment()
{
    // The detach is flushed because the destructor sends it and nothing after it may flush the
    // connection.
    if (m_serverAttached && m_connection) {
        xcb_shm_detach(m_connection->get(), m_segment);
        xcb_flush(m_connection->get());
    }
    if (m_data)
        shmdt(m_data);
    if (m_shmId >= 0)
        shmctl(m_shmId, IPC_RMID, nullptr);
}

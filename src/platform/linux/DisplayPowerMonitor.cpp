/*
 * Polls a display power reader on a timer and turns changes between On and any saving level into
 * sleep and wake signals. The constructor takes a first reading to set the state silently. After
 * that, each poll compares against m_asleep and emits only on a change. x11Reader builds such a
 * reader over a shared X connection after confirming the DPMS extension and capability.
 */
#include "platform/linux/DisplayPowerMonitor.h"

#include "platform/linux/X11Connection.h"

#include <xcb/dpms.h>

DisplayPowerMonitor::DisplayPowerMonitor(LevelReader reader, int pollIntervalMs, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    // A failed first reading leaves m_asleep false, so the displays count as awake until a reading
    // says otherwise.
    if (const auto level = m_reader())
        m_asleep = *level != DisplayPowerLevel::On;
    m_timer.setInterval(pollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DisplayPowerMonitor::poll);
    m_timer.start();
}

void DisplayPowerMonitor::poll()
{
    const auto level = m_reader();
    if (!level)
        return;
    // Standby, Suspend and Off all count as asleep, so a move between two of them emits nothing.
    const bool asleep = *level != DisplayPowerLevel::On;
    if (asleep == m_asleep)
        return;
    m_asleep = asleep;
    if (asleep)
        emit displaysDidSleep();
    else
        emit displaysDidWake();
}

std::optional<DisplayPowerMonitor::LevelReader> DisplayPowerMonitor::x11Reader(std::shared_ptr<X11Connection> connection)
{
    if (!connection)
        return std::nullopt;
    xcb_connection_t* c = connection->get();
    // The extension is checked before any DPMS request is made.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_dpms_id);
    if (!extension || !extension->present)
        return std::nullopt;
    XcbReply<xcb_dpms_capable_reply_t> capable(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
    if (!capable || !capable->capable)
        return std::nullopt;

    // The lambda holds its own copy of the shared pointer, so the connection lives as long as the
    // reader does.
    return [connection]() -> std::optional<DisplayPowerLevel> {
        xcb_connection_t* c = connection->get();
        // A broken connection yields no reading, which poll ignores, rather than a made-up level.
        if (xcb_connection_has_error(c))
            return std::nullopt;
        XcbReply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
        if (!info)
            return std::nullopt;
        // With DPMS switched off the server never powers the displays down.
        if (!info->state)
            return DisplayPowerLevel::On;
        switch (info->power_level) {
        case XCB_DPMS_DPMS_MODE_ON:
            return DisplayPowerLevel::On;
        case XCB_DPMS_DPMS_MODE_STANDBY:
            return DisplayPowerLevel::Standby;
        case XCB_DPMS_DPMS_MODE_SUSPEND:
            return DisplayPowerLevel::Suspend;
        case XCB_DPMS_DPMS_MODE_OFF:
            return DisplayPowerLevel::Off;
        // An unknown power level is likewise treated as no reading.
        default:
            return std::nullopt;
        }
    };
}

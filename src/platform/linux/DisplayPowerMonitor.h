#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class X11Connection;

// The displays' power level as the X server's DPMS extension reports it.
enum class DisplayPowerLevel { On, Standby, Suspend, Off };

// Tells when the displays go to sleep and come back. DPMS sends no events, so the level is
// read on a timer on the owning thread's event loop.
class DisplayPowerMonitor : public QObject {
    Q_OBJECT
public:
    // Yields the current level, or none when it could not be read (that reading is ignored).
    using LevelReader = std::function<std::optional<DisplayPowerLevel>()>;

    static constexpr int kPollIntervalMs = 2000;

    // Reads the level once at once (without a signal) and then every pollIntervalMs.
    explicit DisplayPowerMonitor(LevelReader reader, int pollIntervalMs = kPollIntervalMs, QObject* parent = nullptr);

    // A reader of the X server's DPMS level; none when there is no connection or the server
    // has no DPMS extension.
    static std::optional<LevelReader> x11Reader(std::shared_ptr<X11Connection> connection);

    bool displaysAsleep() const { return m_asleep; }

    // One reading now; emits on a change between On and any power-saving level.
    void poll();

signals:
    void displaysDidSleep();
    void displaysDidWake();

private:
    LevelReader m_reader;
    QTimer m_timer;
    bool m_asleep = false;
};

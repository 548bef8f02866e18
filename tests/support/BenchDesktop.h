#pragma once

#include "support/DbusSession.h"
#include "support/XvfbSession.h"

#include <QSize>
#include <QString>

#include <optional>

// What a benchmark that runs the application itself needs around it: a private X server with
// a window manager and private D-Bus buses, with DISPLAY and the bus addresses pointing at them
// and this process set to use X11 (make it before the QApplication). Stops both when it goes.
class BenchDesktop {
public:
    explicit BenchDesktop(const QSize& screenSize);

    // Both are up; otherwise error() says which one is not, and why.
    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    std::optional<XvfbSession> m_x;
    std::optional<DbusSession> m_buses;
    QString m_error;
};

// The machine's load average over 1, 5 and 15 minutes, as the kernel gives it; "?" when it
// cannot be read. Benchmarks print it beside their figures: other programs change both a figure
// and its anchor.
QString loadAverage();

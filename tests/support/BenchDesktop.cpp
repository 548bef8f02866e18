/*
 * Starts the private X server and then the D-Bus buses, stopping at the first that fails and
 * keeping its reason in m_error. Only when both are up does it point Qt's platform choice at X11.
 */
#include "support/BenchDesktop.h"

#include <QFile>

BenchDesktop::BenchDesktop(const QSize& screenSize)
{
    m_x.emplace(XvfbSession::Options{screenSize, /*windowManager=*/true, 15000});
    if (!m_x->isRunning()) {
        m_error = QStringLiteral("no X server: ") + m_x->error();
        return;
    }
    m_buses.emplace();
    if (!m_buses->isReady()) {
        m_error = QStringLiteral("no D-Bus: ") + m_buses->errorText();
        return;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three space-separated fields: "0.52 0.58 0.59 1/467 1234" gives "0.52 0.58
    // 0.59".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

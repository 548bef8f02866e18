#pragma once

#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

// For a test that needs the application started otherwise (at another display scale, on other
// screens): its body runs again in a copy of this test binary started with that environment.
namespace ChildRun {

// Whether this process is such a copy.
bool isChild();

// Runs the current test in a copy of this binary with `environment` added to this one's, and
// expects it to pass. A test that runs several copies tells them apart by the environment.
void runCurrentTestWith(const QMap<QString, QString>& environment);

// A screen for a copy: its size in pixels, the scale Qt is told, and whether what the test
// shows has room on it.
struct Screen {
    const char* name;
    QSize pixels;
    const char* scale;
    bool room;
};

// Runs the current test once per screen, each in a copy on the offscreen platform with that
// one screen (at 96 dpi) and scale, and `roomVariable` (when given) set to "1" where the screen
// has room.
void runCurrentTestOnScreens(const QList<Screen>& screens, const char* roomVariable = nullptr);

}

#pragma once

#include <QMap>
#include <QSize>
#include <QString>

class QTemporaryDir;

// For a test that needs the application started otherwise (at another display scale, on other
// screens): its body runs again in a copy of this test binary started with that environment.
namespace ChildRun {

// Whether this process is such a copy.
bool isChild();

// Runs the current test in a copy of this binary with `environment` added to this one's, and
// expects it to pass. A test that runs several copies tells them apart by the environment.
void runCurrentTestWith(const QMap<QString, QString>& environment);

// A QT_QPA_PLATFORM value for the copy: the offscreen platform with one screen of `pixels`
// (at 96 dpi), described in a file made in `folder`.
QString offscreenPlatform(const QTemporaryDir& folder, QSize pixels);

}

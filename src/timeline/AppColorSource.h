#pragma once

#include <QColor>
#include <QString>

#include <functional>

// Gives the colour of an application's runs by bundle identifier. Always answers; the same
// identifier must give an equal colour every time.
using AppColorSource = std::function<QColor(const QString& bundleIdentifier)>;

// The icon colours of the shared installed-application list.
AppColorSource installedAppColorSource();

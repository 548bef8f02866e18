#pragma once

#include "capture/AppListManager.h"

#include <QColor>
#include <QString>

// A colour source for the day model's runs that needs no icons: two applications with their
// own colours, a third that happens to share the first one's, and the fallback for the rest.
namespace TestAppColors {

inline const QColor kRed(200, 0, 0);
inline const QColor kBlue(0, 0, 200);
inline const QColor kOrange = AppListManager::fallbackColor();
inline const QString kA = QStringLiteral("org.example.A");
inline const QString kB = QStringLiteral("org.example.B");
inline const QString kSameColourAsA = QStringLiteral("org.example.C");

inline QColor testColor(const QString& identifier)
{
    if (identifier == kA || identifier == kSameColourAsA)
        return kRed;
    if (identifier == kB)
        return kBlue;
    return kOrange;
}

}

#pragma once

#include <QHashFunctions>
#include <QPixmap>
#include <QString>

// An installed application as the hidden-applications list shows it.
struct AppInfo {
    QString displayName;
    // The application entry's file name in its folder ("org.gnome.Calculator.desktop").
    QString appFileName;
    QString bundleIdentifier;
    // The folder's path + "/" + appFileName.
    QString filePath;

    bool operator==(const AppInfo&) const = default;

    // The hide flag: "blacklist_state_" + bundleIdentifier, false when never written.
    bool isBlacklisted() const;
    // Stored at once; the capture engine reads it at its next capture.
    void setBlacklisted(bool hidden) const;
    // The application's icon drawn at `sizePoints` square from its 24-point representation,
    // sharp at `devicePixelRatio`; an empty pixmap when there is no icon or the entry is gone.
    QPixmap icon(int sizePoints, qreal devicePixelRatio) const;

    static QString hideFlagKey(const QString& bundleIdentifier);
};

size_t qHash(const AppInfo& info, size_t seed = 0);

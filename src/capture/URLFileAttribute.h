#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Size and dates of one file-system item, each none when it cannot be read.
struct URLFileAttribute {
    std::optional<quint64> fileSize;
    std::optional<QDateTime> creationDate;
    std::optional<QDateTime> modificationDate;

    // Reads the item itself (a symbolic link is not followed).
    explicit URLFileAttribute(const QString& path);
};

std::optional<quint64> fileSize(const QString& path);

// The folder's entries as full paths, hidden ones included, in no particular order.
// An empty list, after an "[URL] Error: " line, when the folder cannot be listed.
QStringList listDirectory(const QString& folder);

// Bytes under a folder: every entry's own size plus, recursively, what lies under it.
// Symbolic links count with their own size and are not followed.
quint64 folderSize(const QString& folder);

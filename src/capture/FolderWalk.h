#pragma once

#include <QString>

#include <functional>

// A depth-first walk of everything below a folder that never follows a symbolic link: each
// folder is opened relative to its parent's open descriptor with O_NOFOLLOW, so a link (or a
// folder swapped for a link during the walk) is reported as an entry and never entered.
// Entries of one folder come in name order.
class FolderWalk {
public:
    struct Entry {
        QString relativePath;   // below the walked folder, "/"-separated
        QString name;
        bool isFolder = false;  // a real folder, not a link to one
        bool isSymlink = false;
        bool isFile = false;    // a regular file: not a link, FIFO, socket or device
        qint64 sizeBytes = 0;   // only with wantSizes; the entry's own size, links not followed
    };

    // Called for every entry; a folder is entered when this returns true.
    std::function<bool(const Entry&)> onEntry;
    // Called after a folder's entries; `listed` is false when it or a folder below it could not
    // be opened or read.
    std::function<void(const Entry&, bool listed)> onFolderDone;
    bool skipHidden = false;
    bool wantSizes = false;

    // False when the folder itself or any folder below it could not be listed; `error` then
    // tells the first failure. What could be listed has been visited all the same.
    bool run(const QString& folder, QString* error = nullptr) const;

private:
    bool walkOpenFolder(int folderFd, const QString& relativePath, QString* error) const;
};

#pragma once

#include <QByteArray>
#include <QString>

// Files and folders that only the user may read: screenshots, databases and logs hold
// whatever was on the screen, so they are created owner-only whatever the umask says.
namespace PrivateFiles {

inline constexpr unsigned kFolderMode = 0700;
inline constexpr unsigned kFileMode = 0600;

// Creates the folder and every missing parent; folders it creates are owner-only.
// An existing folder is success. On failure `error` tells why.
bool makeFolders(const QString& path, QString* error = nullptr);

// Writes the bytes to a temporary file beside `path` and renames it over `path`, so readers
// see either the old or the new content. The file is owner-only unless given another `mode`;
// the temporary file is owner-only until its last byte is written.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr, bool sync = false,
                     unsigned mode = kFileMode);

enum class ReadOutcome { Read, Absent, Unreadable };

// How particular a read is about what it finds at the path.
struct ReadRules {
    // Off for a file only Quillot writes: a link in its place, to whatever it leads, is
    // Unreadable and its target is neither looked at nor opened.
    bool followLinks = true;
    // A file of another user is Unreadable.
    bool ownerOnly = false;
};

// Reads the file only when it is a regular file of at most `maxBytes`: a FIFO in its place
// must not hang the reader, nor a link to a device fill the memory. Nothing at the path is
// Absent (a dangling link is Absent only when links are followed); anything else that cannot
// be read is Unreadable, and `error` tells why.
ReadOutcome readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error = nullptr,
                            ReadRules rules = {});

// Whether anything is at `path`, a link (dangling or not) included; a link is not followed.
bool entryExists(const QString& path);

}

#pragma once

#include <QString>

#include <optional>

// Deletes a folder below a base folder with everything in it, without ever following a
// symbolic link: the way down is opened one level at a time with O_NOFOLLOW (a link on the
// way refuses the deletion), and links inside are removed as links. Works on descriptors, so
// a folder swapped for a link meanwhile cannot redirect it.
namespace FolderRemoval {

// `relativePath` is "/"-separated below `base`. None on success, else why it failed; what
// could be deleted is gone.
std::optional<QString> removeBelow(const QString& base, const QString& relativePath);

}

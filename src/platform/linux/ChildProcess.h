#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// Programs Quillot starts (the desktop's handler of an address, which may start a browser or
// a file manager for the rest of the session, or Quillot itself again) run with the file mode
// mask the session gave Quillot, not the owner-only one Quillot keeps for what it creates.
namespace ChildProcess {

// At the very start of the process: remembers the session's mask, then makes everything the
// process itself creates owner-only.
void keepOwnFilesPrivate();
// The mask the session gave the process (what keepOwnFilesPrivate found; the current one before).
unsigned sessionUmask();

// Starts `program` (a path, or a name looked up in PATH) on its own, in a session of its own
// and reaped by the system, with the session's mask, every signal handled by default and
// blocked by none, and `environment` set on top of this process's. False when it could not
// be started.
bool startDetached(const QString& program, const QStringList& arguments,
                   const QList<QPair<QString, QString>>& environment = {});
// Opens a web, mail or file address with the desktop's handler (xdg-open).
bool openUrl(const QUrl& url);

}

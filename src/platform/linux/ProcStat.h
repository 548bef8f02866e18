#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The stat file of a process or thread under /proc.
namespace ProcStat {

// Its fields from the third (the state) on, so that field n is at n - 3; nothing when the file
// cannot be read or has no name field. The name (the second field) may hold blanks and
// brackets; no later field does.
std::optional<QList<QByteArray>> fieldsFromState(const QString& statPath);

}

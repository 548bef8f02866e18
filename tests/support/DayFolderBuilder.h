#pragma once

#include <QDateTime>
#include <QString>

// Writes screenshot files into the data folder's dated layout (under the current rootPath), the
// way the capture engine lays them out. The files are tiny stand-ins: readers of the listing
// never open them.
namespace DayFolderBuilder {

// Epoch seconds of a local wall-clock moment.
qint64 localSeconds(const QDate& day, int hour, int minute, int second = 0);

// <root>/screenshots/yyyy/MM/dd/HH of the moment, created.
QString hourFolderOf(qint64 epochSeconds);
// <root>/screenshots/yyyy/MM/dd of the day, created.
QString dayFolderOf(const QDate& day);

// Writes <hour folder>/<epochSeconds>.jpeg and returns its path.
QString writeShot(qint64 epochSeconds);
// Writes a file of any name into the hour folder of the moment and returns its path.
QString writeNamed(qint64 epochSecondsForFolder, const QString& name);
// Writes an empty file at a path, creating its folder.
void writeFile(const QString& path);

}

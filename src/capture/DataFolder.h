#pragma once

#include <QDateTime>
#include <QString>

// Where the history lives: <parent>/QuillotData, the parent being the text stored under
// "quillot_rootpath" or else the home folder. Read afresh at every call.
QString rootPath();

namespace DataFolder {
inline constexpr const char* kFolderName = "/QuillotData";
inline constexpr const char* kScreenshotsFolder = "screenshots";
inline constexpr const char* kTextDatabase = "text.sqlite";
inline constexpr const char* kUsageDatabase = "usage.sqlite";
inline constexpr const char* kNotesDatabase = "notes.sqlite";
inline constexpr const char* kTempSuffix = "-tempuncompressed";
// Rows another program's lock kept out of a store until Quillot ended, for the next start.
inline constexpr const char* kUsageRowsWaiting = "usage-rows-waiting.jsonl";
inline constexpr const char* kNotesRowsWaiting = "notes-rows-waiting.jsonl";

QString screenshotsPath();                       // <root>/screenshots
QString databasePath(const char* fileName);      // <root>/<name>
// "yyyy/MM/dd/HH" of a moment in the current time zone, independent of the user's locale.
QString hourFolderName(const QDateTime& moment);
}

#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Texts for dates shown to the user follow the user's locale; texts that name folders are
// fixed forms the locale cannot change. All in the current time zone.

// "d MMMM yyyy - HH:mm" of epoch seconds given as text, or "Invalid epoch string".
QString formatEpochDateTime(const QString& epochText);
// "d MMMM yyyy" of epoch seconds given as text, or "Invalid epoch string".
QString formatEpochDate(const QString& epochText);
// "HH:mm" of a moment in epoch seconds.
QString formatHHmm(double epochSeconds);

// Local midnight of a "yyyy/MM/dd" day; none when the text is not such a day.
std::optional<QDateTime> dateFromDayPath(const QString& text);
// "yyyy/MM/dd" and "yyyy-MM-dd" of a moment's local day.
QString dayPath(const QDateTime& date);
QString dayStamp(const QDateTime& date);
bool isSameDay(const QDateTime& a, const QDateTime& b);

// The application's version, or "Unknown".
QString appVersionString();

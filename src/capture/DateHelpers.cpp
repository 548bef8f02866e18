/*
 * Converts between epoch seconds, moments and day texts. Display texts go through the default
 * QLocale, while folder texts are built from plain numbers so the locale cannot change them. Epoch
 * texts are parsed strictly, and anything that is not one finite number gives the fixed invalid
 * text.
 */
#include "capture/DateHelpers.h"

#include <QCoreApplication>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace {
const QString kInvalidEpoch = QStringLiteral("Invalid epoch string");

// The whole text must be a number: no white space, no trailing characters.
std::optional<double> parseWholeNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars accepts no leading plus sign, so one is skipped here. "+12" parses, but " 12",
    // "12s" and "++12" do not. The empty check before this makes reading the first byte valid.
    if (*begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    // "inf" and "nan" parse but are rejected as not finite.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString formatEpoch(const QString& epochText, const QString& pattern)
{
    const auto seconds = parseWholeNumber(epochText);
    if (!seconds)
        return kInvalidEpoch;
    // Fractional seconds keep millisecond precision: "1.25" gives 1250 ms.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)));
    return QLocale().toString(moment.toLocalTime(), pattern);
}

QString joinDay(const QDateTime& date, QChar separator)
{
    const QDate day = date.toLocalTime().date();
    // Month and day are zero-padded to two digits and the year is not, so month 3 and day 5 become
    // "03" and "05".
    return QString::number(day.year()) + separator + QStringLiteral("%1").arg(day.month(), 2, 10, QLatin1Char('0')) + separator
        + QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0'));
}
}

QString formatEpochDateTime(const QString& epochText)
{
    return formatEpoch(epochText, QStringLiteral("d MMMM yyyy - HH:mm"));
}

QString formatEpochDate(const QString& epochText)
{
    return formatEpoch(epochText, QStringLiteral("d MMMM yyyy"));
}

QString formatHHmm(double epochSeconds)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(epochSeconds * 1000.0)));
    return QLocale().toString(moment.toLocalTime(), QStringLiteral("HH:mm"));
}

std::optional<QDateTime> dateFromDayPath(const QString& text)
{
    // fromString rejects days that do not exist, such as a 31st in a 30-day month, so a malformed
    // folder name gives none.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy/MM/dd"));
    if (!day.isValid())
        return std::nullopt;
    // When a time-zone change skips midnight, startOfDay gives the first moment of the day that
    // exists.
    return day.startOfDay(Qt::LocalTime);
}

QString dayPath(const QDateTime& date)
{
    return joinDay(date, QLatin1Char('/'));
}

QString dayStamp(const QDateTime& date)
{
    return joinDay(date, QLatin1Char('-'));
}

bool isSameDay(const QDateTime& a, const QDateTime& b)
{
    // Local calendar days are compared, so two moments a minute apart across local midnight are
    // different days.
    return a.toLocalTime().date() == b.toLocalTime().date();
}

QString appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

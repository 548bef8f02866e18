#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The string table: every visible text is looked up by its key, a dotted name
// ("button.show.in.finder") or, for fixed English texts, the text itself. The English table
// lives in resources/strings/en.json and words the desktop the way Linux users know it.
namespace Strings {

// The text for a key; the key itself when the table has no entry.
QString text(const QString& key);

// One argument of a formatted text, already written out: a number or a text. Arguments are
// only ever substituted, never read as a format themselves.
struct Arg {
    Arg(const QString& value) : text(value) {}
    Arg(const char* value) : text(QString::fromUtf8(value)) {}
    Arg(qint64 value) : text(QString::number(value)), number(value) {}
    Arg(int value) : text(QString::number(value)), number(value) {}
    QString text;
    std::optional<qint64> number;
};

// Looks the key up and fills its placeholders, left to right, with the arguments: "%@" takes a
// text, "%lld", "%ld" and "%d" a number; "%%" is a percent sign. Placeholders with no
// argument left stay as written; other "%" sequences are kept unchanged. A key worded by
// count ("1 day", "2 days") takes the form for the first number among the arguments.
QString format(const QString& key, const QList<Arg>& args);
// The same over a text that is already the format (no table lookup).
QString fill(const QString& format, const QList<Arg>& args);

// True when the key has an entry of its own.
bool hasEntry(const QString& key);

}

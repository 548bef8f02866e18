/*
 * Loads the English string table once from a JSON resource and answers lookups from it. format
 * picks the singular wording when the first numeric argument is one, then hands the chosen wording
 * to fill. fill scans it left to right and puts each argument, in order, into the next
 * placeholder.
 */
#include "ui/Strings.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
struct Table {
    QHash<QString, QString> entries;
    // The wording for a count of one, of the keys whose wording follows the count.
    QHash<QString, QString> singulars;
};

const Table& table()
{
    // Read once from the resources; the table never changes while the program runs. An entry
    // is a text, or for a wording that follows a count an object of its "one" and "other" forms.
    static const Table loaded = [] {
        Table out;
        QFile file(QStringLiteral(":/strings/en.json"));
        // A missing resource leaves the table empty, so every lookup returns its key.
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString()) {
                out.entries.insert(it.key(), it.value().toString());
            } else if (it.value().isObject()) {
                const QJsonObject forms = it.value().toObject();
                // The "other" form is stored as the plain entry, so text and hasEntry see counted
                // keys too.
                out.entries.insert(it.key(), forms.value(QStringLiteral("other")).toString());
                if (forms.value(QStringLiteral("one")).isString())
                    out.singulars.insert(it.key(), forms.value(QStringLiteral("one")).toString());
            }
        }
        return out;
    }();
    return loaded;
}
}

namespace Strings {

QString text(const QString& key)
{
    return table().entries.value(key, key);
}

bool hasEntry(const QString& key)
{
    return table().entries.contains(key);
}

QString fill(const QString& format, const QList<Arg>& args)
{
    static const QStringList kPlaceholders{QStringLiteral("%lld"), QStringLiteral("%ld"), QStringLiteral("%d"),
                                           QStringLiteral("%@")};
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size();) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i++];
            continue;
        }
        // A doubled percent sign is checked before the placeholders and yields one literal percent
        // without using an argument.
        if (format.mid(i, 2) == QStringLiteral("%%")) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        bool replaced = false;
        for (const QString& placeholder : kPlaceholders) {
            if (format.mid(i, placeholder.size()) != placeholder)
                continue;
            if (next < args.size()) {
                out += args[next++].text;
            } else {
                // Arguments are used once each, in order. fill("%d of %@ %%", {2}) gives "2 of %@
                // %".
                out += placeholder;
            }
            i += placeholder.size();
            replaced = true;
            break;
        }
        if (!replaced)
            out += format[i++];
    }
    return out;
}

QString format(const QString& key, const QList<Arg>& args)
{
    const auto count = std::find_if(args.begin(), args.end(), [](const Arg& arg) { return arg.number.has_value(); });
    // Only the first argument that carries a number decides the form. format(key, {"x", 1, 5})
    // uses the singular and {"x", 5, 1} the plural; a key with no "one" form falls back to its
    // plain entry.
    if (count != args.end() && *count->number == 1) {
        const auto singular = table().singulars.constFind(key);
        if (singular != table().singulars.constEnd())
            return fill(*singular, args);
    }
    return fill(text(key), args);
}

}

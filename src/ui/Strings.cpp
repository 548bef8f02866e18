#include "ui/Strings.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QHash<QString, QString>& table()
{
    // Read once from the resources; the table never changes while the program runs.
    static const QHash<QString, QString> entries = [] {
        QHash<QString, QString> out;
        QFile file(QStringLiteral(":/strings/en.json"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                out.insert(it.key(), it.value().toString());
        }
        return out;
    }();
    return entries;
}
}

namespace Strings {

QString text(const QString& key)
{
    return table().value(key, key);
}

bool hasEntry(const QString& key)
{
    return table().contains(key);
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
    return fill(text(key), args);
}

}

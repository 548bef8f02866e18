/*
 * Parses the key-value lines of a desktop entry file into a table and answers lookups from it.
 * parse keeps only lines under the first [Desktop Entry] header, checks each key with isValidKey
 * and stores values raw; read bounds the file size before handing the bytes to parse. Lookups go
 * through string, which resolves escapes on each call. localeString tries the keys that
 * localeCandidates derives from a locale, such as the one messagesLocale reads from the
 * environment.
 */
#include "platform/linux/DesktopEntry.h"

#include <QFile>

namespace {
// Accepts ASCII letters, digits and hyphens, optionally followed by one bracketed locale:
// "Name[de_CH]" passes, while "Name[]" fails because size minus bracket position is only 2. "[de]"
// fails for its empty name, and "Name[a]b" fails for not ending in a bracket.
bool isValidKey(QStringView key)
{
    if (key.isEmpty())
        return false;
    const qsizetype bracket = key.indexOf(QLatin1Char('['));
    const QStringView name = bracket < 0 ? key : key.left(bracket);
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        // The c.unicode() < 128 test limits letters and digits to ASCII, since isLetterOrNumber
        // alone also accepts accented and other non-Latin characters.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    }
    if (bracket >= 0) {
        if (!key.endsWith(QLatin1Char(']')) || key.size() - bracket < 3)
            return false;
        // This is the text between the brackets: for "Name[de]" the bracket is at 4 and the size
        // is 8, so mid(5, 2) yields "de".
        const QStringView locale = key.mid(bracket + 1, key.size() - bracket - 2);
        if (locale.contains(QLatin1Char('[')) || locale.contains(QLatin1Char(']')))
            return false;
    }
    return true;
}
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text)
{
    DesktopEntry entry;
    bool seenGroup = false;
    bool inEntryGroup = false;
    const QString content = QString::fromUtf8(text);
    const QStringList lines = content.split(QLatin1Char('\n'));
    // The line is taken by value so the carriage return of a CRLF file can be chopped without
    // touching the list.
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString group = trimmed.mid(1, trimmed.size() - 2);
            // A repeated [Desktop Entry] group adds nothing: the first one is the entry.
            inEntryGroup = group == QLatin1String("Desktop Entry") && !seenGroup;
            if (inEntryGroup)
                seenGroup = true;
            continue;
        }
        if (!inEntryGroup)
            continue;
        // The line splits at the first '=', so a value may itself contain '='. Lines without one
        // are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!isValidKey(key))
            continue;
        // Only leading spaces and tabs after '=' are dropped. Trailing whitespace stays part of
        // the value, unlike the key, which is fully trimmed.
        QString value = line.mid(eq + 1);
        qsizetype start = 0;
        while (start < value.size() && (value.at(start) == QLatin1Char(' ') || value.at(start) == QLatin1Char('\t')))
            ++start;
        value = value.mid(start);
        if (!entry.m_values.contains(key))
            entry.m_values.insert(key, value);
    }
    // Text with no [Desktop Entry] header yields none even if it has key lines, while a header
    // with no keys still yields an empty entry.
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read one byte past the limit to know whether the file is larger.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    return parse(bytes);
}

QString DesktopEntry::unescape(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A lone trailing backslash has nothing to escape and is copied as is.
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        // i is advanced past the backslash here, so the loop's own increment moves beyond the
        // pair: a, backslash, s, b becomes "a b".
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default:
            // Not an escape this format knows: kept as written.
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

std::optional<QString> DesktopEntry::string(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // The stored value stays raw, and escapes are resolved anew on each lookup.
    return unescape(*it);
}

QStringList DesktopEntry::localeCandidates(const QString& locale)
{
    if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX"))
        return {};
    QString rest = locale;
    QString modifier;
    // Parts are cut off in this order: modifier, then encoding, then country. "de_CH.UTF-8@euro"
    // gives modifier "euro", rest "de_CH", lang "de" and country "CH", hence the candidates
    // de_CH@euro, de_CH, de@euro, de.
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        modifier = rest.mid(at + 1);
        rest = rest.left(at);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        rest = rest.left(dot);
    QString lang = rest;
    QString country;
    const qsizetype underscore = rest.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        lang = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    // A locale such as "_CH" leaves no language, so nothing is tried.
    if (lang.isEmpty())
        return {};
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty())
        out << lang + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        out << lang + QLatin1Char('_') + country;
    if (!modifier.isEmpty())
        out << lang + QLatin1Char('@') + modifier;
    out << lang;
    return out;
}

std::optional<QString> DesktopEntry::localeString(const QString& key, const QString& locale) const
{
    // Each candidate becomes a key such as Name[de_CH], and the first one present wins.
    for (const QString& candidate : localeCandidates(locale)) {
        if (auto value = string(key + QLatin1Char('[') + candidate + QLatin1Char(']')))
            return value;
    }
    return string(key);
}

bool DesktopEntry::boolean(const QString& key) const
{
    const auto it = m_values.constFind(key);
    // After trimming, only the exact text "true" counts, compared without unescaping.
    return it != m_values.constEnd() && it->trimmed() == QLatin1String("true");
}

QString DesktopEntry::messagesLocale()
{
    // The first variable that is set wins even when it is C or POSIX, so LC_ALL=C hides a LANG of
    // de_DE.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return (value == QLatin1String("C") || value == QLatin1String("POSIX")) ? QString() : value;
    }
    return {};
}

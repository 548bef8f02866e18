#pragma once

#include <QString>

// How values are written inside log lines, the same in every component.
namespace LogText {

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Characters that would break a log line or hide part of it: control characters, the Unicode
// line and paragraph separators, and the bidirectional embeddings, overrides and isolates,
// which reorder what a reader sees of the rest of the line.
inline bool breaksLine(QChar c)
{
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// Appends the escape of a line-breaking character: \n, \r and \t by name, others by number.
inline void appendEscape(QString& out, QChar c)
{
    switch (c.unicode()) {
    case '\n': out += QStringLiteral("\\n"); return;
    case '\r': out += QStringLiteral("\\r"); return;
    case '\t': out += QStringLiteral("\\t"); return;
    default: break;
    }
    if (c.unicode() < 0x100)
        out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0'));
}

// The text with every line-breaking character escaped, so that outside text (window classes,
// titles, note text, file names) inside a message can neither end its line nor forge another.
inline QString oneLine(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !breaksLine(text.at(first)))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        if (breaksLine(text.at(i)))
            appendEscape(out, text.at(i));
        else
            out += text.at(i);
    }
    return out;
}

// A text value as a quoted literal with its special characters escaped, so a line break in
// the value cannot start a new log line.
inline QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\0': out += QStringLiteral("\\0"); break;
        default:
            if (breaksLine(c))
                appendEscape(out, c);
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

}

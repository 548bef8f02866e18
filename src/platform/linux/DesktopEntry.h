#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The [Desktop Entry] group of a freedesktop.org desktop entry file. Only read: nothing in
// it is ever run (Exec= lines are not even kept apart from other keys).
class DesktopEntry {
public:
    // Files larger than this are not desktop entries worth reading.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // None when the text has no [Desktop Entry] group.
    static std::optional<DesktopEntry> parse(const QByteArray& text);
    // None when the file cannot be read, is too large or has no [Desktop Entry] group.
    static std::optional<DesktopEntry> read(const QString& path);

    // A string value with its escapes (\s \n \t \r \\) resolved; none when the key is absent.
    std::optional<QString> string(const QString& key) const;
    // The value of `key` for a locale such as "de_CH.UTF-8@euro", following the standard's
    // matching order (lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang) and falling
    // back to the unlocalised key.
    std::optional<QString> localeString(const QString& key, const QString& locale) const;
    // "true" is true, anything else (or absence) false.
    bool boolean(const QString& key) const;

    // The locale the user reads messages in: LC_ALL, else LC_MESSAGES, else LANG; empty for
    // none or the C locale.
    static QString messagesLocale();
    // Keys to try for a locale, most specific first, without the unlocalised key.
    static QStringList localeCandidates(const QString& locale);

    static QString unescape(const QString& raw);

private:
    // Raw values by their full key, "Name[de]" included. The first occurrence of a key wins.
    QHash<QString, QString> m_values;
};

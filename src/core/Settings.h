#pragma once

#include "core/SettingsKey.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMutex>
#include <QObject>

#include <optional>

class QFileSystemWatcher;
class QTimer;

// The per-user settings store: one flat JSON object in
// $XDG_CONFIG_HOME/Quillot/settings.json. Values keep their JSON type; a reader that finds
// a value of another type than it expects gets its default. Safe from any thread; changes
// made here or by hand in the file are announced per key on valueChanged.
//
// The hide flags live here, so a file that cannot be read never turns into "every setting at
// its default": while it cannot be read the values read last stay in effect, and a store
// that starts over such a file takes the last good copy kept beside it. Before it writes over
// such a file, the store keeps it as settings.json.broken-<epoch seconds>.
//
// Editors save by renaming the file away and writing a new one, so a file found missing while
// values are in effect is taken as removed only when it is still missing a grace later; until
// then the values in effect stay. A file that is a link is saved through it: its target is
// replaced, in the target's folder.
class Settings : public QObject {
    Q_OBJECT
public:
    explicit Settings(QString filePath, QObject* parent = nullptr);
    ~Settings() override;

    // The store of the running user, created on first use.
    static Settings& shared();
    // For tests: the next shared() makes a new store over the file path in effect then.
    static void endShared();
    static QString defaultFilePath();
    // The copy of the last content read or written whole, beside the file.
    static QString lastGoodPath(const QString& filePath);
    // A settings file is a regular file of at most this size; anything else cannot be read.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    // How long a file must stay missing before every key reads as its default: far longer than
    // any editor leaves the path empty between moving the old file away and making the new one.
    static constexpr int kAbsenceGraceMs = 2000;

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const;   // Undefined when absent

    bool boolValue(const QString& key, bool defaultValue) const;
    qint64 intValue(const QString& key, qint64 defaultValue) const;
    double doubleValue(const QString& key, double defaultValue) const;
    QString stringValue(const QString& key, const QString& defaultValue) const;
    std::optional<QString> stringValue(const QString& key) const;

    // Catalogue keys, with the catalogue's defaults.
    bool flag(SettingsKey key) const;
    qint64 wholeNumber(SettingsKey key) const;
    double realNumber(SettingsKey key) const;
    QString text(SettingsKey key) const;
    SearchTextAccuracy searchTextAccuracy() const;

    void setValue(const QString& key, const QJsonValue& value);
    void setValue(SettingsKey key, const QJsonValue& value) { setValue(keyText(key), value); }
    void remove(const QString& key);
    void remove(SettingsKey key) { remove(keyText(key)); }

    // Forgets the cached file content so the next read goes to disk.
    void reload();

signals:
    void valueChanged(const QString& key);

private:
    void refreshLocked() const;
    // A missing file is taken as removed (every key at its default) once the grace has passed.
    bool absenceConfirmedLocked() const;
    void checkAbsenceLaterLocked() const;
    void checkAbsence();
    void watchFileAndFolder();
    // Posts one announcement of the values no signal has named yet.
    void announceLaterLocked() const;
    // The keys whose values differ from the ones last announced, now taken as announced.
    QStringList unannouncedKeysLocked() const;
    void keepLastGoodLocked(const QByteArray& bytes) const;
    // `target` is the file a save replaces: the path, or the file its link leads to.
    bool keepUnreadableFileLocked(const QString& target);
    QStringList reloadFromDisk();
    void write(const QJsonObject& values);
    void emitChanges(const QStringList& keys);
    // Lines are logged outside the lock: the logger reads settings when it is made.
    void noteLocked(const QString& line) const;
    void logNotes() const;

    QString m_filePath;
    mutable QMutex m_mutex;
    mutable QJsonObject m_values;
    mutable QDateTime m_loadedStamp;
    mutable qint64 m_loadedSize = -1;
    mutable bool m_loaded = false;
    mutable bool m_hasValues = false;   // the values in effect came from a read (at start: none yet)
    mutable QString m_problem;          // why the file cannot be read; empty while it can
    mutable QByteArray m_lastGoodBytes;   // what this store last put in the last good copy
    mutable QStringList m_notes;
    mutable QJsonObject m_announced;   // the values as the signals have told them so far
    mutable bool m_announcedValid = false;
    mutable bool m_announcePosted = false;
    mutable bool m_absencePending = false;   // the file went missing while values were in effect
    mutable QDeadlineTimer m_absenceDeadline;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_absenceTimer = nullptr;
    // The file the watch follows; a save by rename puts another one at the path.
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileId&) const = default;
    };
    FileId m_watchedFile;
};

#include "core/Settings.h"

#include "core/KRLogger.h"
#include "core/PrivateFiles.h"
#include "core/SharedInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
struct SettingsFile {
    enum class State { Absent, Readable, Unreadable };
    State state = State::Absent;
    QJsonObject values;
    QByteArray bytes;
    QString problem;   // "<path> (<why>)" when unreadable
};

// Reads a settings file: only a bounded regular file, and only a JSON object.
SettingsFile readSettingsFile(const QString& path)
{
    SettingsFile file;
    auto unreadable = [&](const QString& why) {
        file.state = SettingsFile::State::Unreadable;
        file.problem = path + QStringLiteral(" (") + why + QLatin1Char(')');
        return file;
    };
    QByteArray bytes;
    QString why;
    switch (PrivateFiles::readRegularFile(path, Settings::kMaxFileBytes, &bytes, &why)) {
    case PrivateFiles::ReadOutcome::Absent:
        return file;
    case PrivateFiles::ReadOutcome::Unreadable:
        return unreadable(why);
    case PrivateFiles::ReadOutcome::Read:
        break;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return unreadable(error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset));
    if (!doc.isObject())
        return unreadable(QStringLiteral("not a JSON object"));
    file.state = SettingsFile::State::Readable;
    file.values = doc.object();
    file.bytes = bytes;
    return file;
}

QStringList changedKeys(const QJsonObject& before, const QJsonObject& after)
{
    QStringList keys;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (after.value(it.key()) != it.value())
            keys << it.key();
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            keys << it.key();
    }
    return keys;
}
}

Settings::Settings(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // Hand edits arrive as a new file (editors save by rename), so the folder is watched too;
    // while the folder does not exist yet, the nearest folder above it that does.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        m_watcher = new QFileSystemWatcher(this);
        m_absenceTimer = new QTimer(this);
        m_absenceTimer->setSingleShot(true);
        m_absenceTimer->setTimerType(Qt::PreciseTimer);
        m_absenceTimer->setInterval(kAbsenceGraceMs);
        connect(m_absenceTimer, &QTimer::timeout, this, &Settings::checkAbsence);
        watchFileAndFolder();
        auto onChange = [this] {
            // Watched first, then read: whatever is written after the read is seen by the watch.
            watchFileAndFolder();
            emitChanges(reloadFromDisk());
        };
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, onChange);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, onChange);
    }
}

void Settings::watchFileAndFolder()
{
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    QStringList wanted;
    if (info.exists())
        wanted << m_filePath;
    // The folder, or the nearest one above it, where its creation shows.
    QString existing = folder;
    while (!QFileInfo(existing).isDir() && !QDir(existing).isRoot())
        existing = QFileInfo(existing).absolutePath();
    wanted << existing;
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            m_watcher->removePath(path);
    }
    for (const QString& path : std::as_const(wanted)) {
        if (!watched.contains(path))
            m_watcher->addPath(path);
    }
}

Settings::~Settings() = default;

namespace {
SharedInstance<Settings>& sharedInstance()
{
    static SharedInstance<Settings> instance([] { return std::make_unique<Settings>(Settings::defaultFilePath()); });
    return instance;
}
}

Settings& Settings::shared()
{
    return sharedInstance().get();
}

void Settings::endShared()
{
    sharedInstance().end();
}

QString Settings::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillot/settings.json");
}

QString Settings::lastGoodPath(const QString& filePath)
{
    return filePath + QStringLiteral(".last-good");
}

void Settings::noteLocked(const QString& line) const
{
    m_notes << QStringLiteral("[Settings] ") + line;
}

void Settings::logNotes() const
{
    QStringList lines;
    {
        QMutexLocker lock(&m_mutex);
        lines.swap(m_notes);
    }
    for (const QString& line : std::as_const(lines))
        KRLogger::shared().log(line);
}

void Settings::refreshLocked() const
{
    const QFileInfo info(m_filePath);
    const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (m_loaded && stamp == m_loadedStamp && size == m_loadedSize && !(m_absencePending && m_absenceDeadline.hasExpired()))
        return;
    m_loaded = true;
    m_loadedStamp = stamp;
    m_loadedSize = size;
    const SettingsFile file = readSettingsFile(m_filePath);
    switch (file.state) {
    case SettingsFile::State::Absent:
        if (!absenceConfirmedLocked())
            break;
        // No file is a store with nothing set: every key reads as its default.
        if (!m_problem.isEmpty())
            noteLocked(m_filePath + QStringLiteral(" was removed: every setting reads as its default"));
        m_problem.clear();
        m_values = QJsonObject();
        break;
    case SettingsFile::State::Readable:
        m_absencePending = false;
        if (!m_problem.isEmpty())
            noteLocked(m_filePath + QStringLiteral(" can be read again"));
        m_problem.clear();
        m_values = file.values;
        keepLastGoodLocked(file.bytes);
        break;
    case SettingsFile::State::Unreadable: {
        m_absencePending = false;
        // Every hide flag would read false if this became an empty store: the values in effect
        // stay, and at start they come from the last good copy.
        QString line = QStringLiteral("Cannot read ") + file.problem;
        if (m_hasValues) {
            line += QStringLiteral(": keeping the settings in effect");
        } else {
            const QString copyPath = lastGoodPath(m_filePath);
            const SettingsFile copy = readSettingsFile(copyPath);
            if (copy.state == SettingsFile::State::Readable) {
                m_values = copy.values;
                m_lastGoodBytes = copy.bytes;
                line += QStringLiteral(": using the last good copy ") + copyPath;
            } else {
                m_values = QJsonObject();
                line += QStringLiteral(": no last good copy at ") + copyPath + QStringLiteral(", every setting reads as its default");
            }
        }
        // One line each time it goes bad, not at every look while it stays so.
        if (file.problem != m_problem)
            noteLocked(line);
        m_problem = file.problem;
        break;
    }
    }
    m_hasValues = true;
    announceLaterLocked();
}

bool Settings::absenceConfirmedLocked() const
{
    // Nothing in effect that a missing file could take away: at start, or with every key at
    // its default already.
    if (!m_hasValues || m_values.isEmpty()) {
        m_absencePending = false;
        return true;
    }
    if (!m_absencePending) {
        m_absencePending = true;
        m_absenceDeadline = QDeadlineTimer(kAbsenceGraceMs);
        checkAbsenceLaterLocked();
        return false;
    }
    if (!m_absenceDeadline.hasExpired())
        return false;
    m_absencePending = false;
    return true;
}

void Settings::checkAbsenceLaterLocked() const
{
    // Readers never wait out the grace; the store looks again itself, so the views hear of a
    // removal without a read to find it.
    if (!m_absenceTimer)
        return;
    auto* self = const_cast<Settings*>(this);
    QMetaObject::invokeMethod(self, [self] { self->m_absenceTimer->start(kAbsenceGraceMs); }, Qt::QueuedConnection);
}

void Settings::checkAbsence()
{
    emitChanges(reloadFromDisk());
    qint64 remainingMs = -1;
    {
        QMutexLocker lock(&m_mutex);
        if (m_absencePending)
            remainingMs = std::max<qint64>(1, m_absenceDeadline.remainingTime());
    }
    if (remainingMs > 0)
        m_absenceTimer->start(int(remainingMs));
}

void Settings::announceLaterLocked() const
{
    if (!m_announcedValid) {
        m_announced = m_values;
        m_announcedValid = true;
        return;
    }
    // A reader on any thread may be the first to see an edit: the views hear of it all the same.
    if (m_announcePosted || m_values == m_announced || !m_watcher)
        return;
    m_announcePosted = true;
    auto* self = const_cast<Settings*>(this);
    QMetaObject::invokeMethod(self, [self] {
        QStringList changed;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_announcePosted = false;
            changed = self->unannouncedKeysLocked();
        }
        self->emitChanges(changed);
    }, Qt::QueuedConnection);
}

QStringList Settings::unannouncedKeysLocked() const
{
    const QStringList keys = changedKeys(m_announced, m_values);
    m_announced = m_values;
    m_announcedValid = true;
    return keys;
}

void Settings::keepLastGoodLocked(const QByteArray& bytes) const
{
    if (bytes == m_lastGoodBytes)
        return;
    QString error;
    if (!PrivateFiles::writeAtomically(lastGoodPath(m_filePath), bytes, &error, true)) {
        noteLocked(QStringLiteral("Cannot keep the last good copy: ") + error);
        return;
    }
    m_lastGoodBytes = bytes;
}

bool Settings::keepUnreadableFileLocked()
{
    // Looked at again now, not trusted from the last read: this is the last moment before the
    // file is written over.
    const SettingsFile current = readSettingsFile(m_filePath);
    if (current.state != SettingsFile::State::Unreadable)
        return true;
    const QString base = m_filePath + QStringLiteral(".broken-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString kept = base;
    struct stat st {};
    for (int n = 2; ::lstat(QFile::encodeName(kept).constData(), &st) == 0; ++n)
        kept = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(kept).constData()) != 0) {
        noteLocked(QStringLiteral("Cannot keep the unreadable ") + m_filePath + QStringLiteral(" as ") + kept + QStringLiteral(": ")
                   + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("; it is not written over"));
        return false;
    }
    noteLocked(QStringLiteral("Kept the unreadable ") + m_filePath + QStringLiteral(" as ") + kept);
    return true;
}

QStringList Settings::reloadFromDisk()
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        m_loaded = false;
        refreshLocked();
        changed = unannouncedKeysLocked();
    }
    logNotes();
    return changed;
}

void Settings::reload()
{
    emitChanges(reloadFromDisk());
}

bool Settings::contains(const QString& key) const
{
    bool found = false;
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        found = m_values.contains(key);
    }
    logNotes();
    return found;
}

QJsonValue Settings::value(const QString& key) const
{
    QJsonValue found;
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        found = m_values.value(key);
    }
    logNotes();
    return found;
}

bool Settings::boolValue(const QString& key, bool defaultValue) const
{
    const QJsonValue v = value(key);
    return v.isBool() ? v.toBool() : defaultValue;
}

qint64 Settings::intValue(const QString& key, qint64 defaultValue) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return defaultValue;
    const double d = v.toDouble();
    // Whole numbers only: 2.5 is not a number of seconds or days.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
        return defaultValue;
    return qint64(d);
}

double Settings::doubleValue(const QString& key, double defaultValue) const
{
    const QJsonValue v = value(key);
    return v.isDouble() ? v.toDouble() : defaultValue;
}

QString Settings::stringValue(const QString& key, const QString& defaultValue) const
{
    return stringValue(key).value_or(defaultValue);
}

std::optional<QString> Settings::stringValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

bool Settings::flag(SettingsKey key) const
{
    const auto& def = definitionOf(key);
    return boolValue(QString::fromLatin1(def.text), def.defaultValue.toBool());
}

qint64 Settings::wholeNumber(SettingsKey key) const
{
    const auto& def = definitionOf(key);
    return intValue(QString::fromLatin1(def.text), qint64(def.defaultValue.toDouble()));
}

double Settings::realNumber(SettingsKey key) const
{
    const auto& def = definitionOf(key);
    return doubleValue(QString::fromLatin1(def.text), def.defaultValue.toDouble());
}

QString Settings::text(SettingsKey key) const
{
    const auto& def = definitionOf(key);
    return stringValue(QString::fromLatin1(def.text), def.defaultValue.toString());
}

SearchTextAccuracy Settings::searchTextAccuracy() const
{
    return searchTextAccuracyFromText(text(SettingsKey::textSearchAccuracy)).value_or(SearchTextAccuracy::fast);
}

void Settings::setValue(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        if (m_values.value(key) == value && m_values.contains(key))
            return;
        QJsonObject next = m_values;
        next.insert(key, value);
        write(next);
        changed = unannouncedKeysLocked();
    }
    logNotes();
    emitChanges(changed);
}

void Settings::remove(const QString& key)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        if (!m_values.contains(key))
            return;
        QJsonObject next = m_values;
        next.remove(key);
        write(next);
        changed = unannouncedKeysLocked();
    }
    logNotes();
    emitChanges(changed);
}

void Settings::write(const QJsonObject& values)
{
    // Called with the mutex held.
    const QFileInfo info(m_filePath);
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Indented);
    // The value holds for this process whether or not it reaches the file.
    m_values = values;
    m_hasValues = true;
    QString error;
    if (!PrivateFiles::makeFolders(info.absolutePath(), &error) || !keepUnreadableFileLocked()
        || !PrivateFiles::writeAtomically(m_filePath, bytes, &error, true)) {
        if (!error.isEmpty())
            noteLocked(QStringLiteral("Cannot write ") + m_filePath + QStringLiteral(": ") + error);
        return;
    }
    m_problem.clear();
    m_absencePending = false;
    keepLastGoodLocked(bytes);
    const QFileInfo written(m_filePath);
    m_loadedStamp = written.lastModified();
    m_loadedSize = written.size();
    m_loaded = true;
    // The folder (and the file) may be new: the watch moves down to them.
    if (m_watcher)
        QMetaObject::invokeMethod(this, [this] { watchFileAndFolder(); });
}

void Settings::emitChanges(const QStringList& keys)
{
    for (const QString& key : keys)
        emit valueChanged(key);
}

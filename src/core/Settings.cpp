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
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The file a save to `path` replaces, so that a link stays a link: the end of its chain of
// links when that is a regular file or nothing yet (a link made before its target). Anything
// else at the end (a folder, a device, a loop) is no file to save into: then `path` itself.
QString saveTarget(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0)
            return hops > 0 && errno == ENOENT ? current : path;
        if (!S_ISLNK(st.st_mode))
            return hops > 0 && S_ISREG(st.st_mode) ? current : path;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return path;
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        // Joined, not cleaned: ".." after a link is the kernel's to resolve.
        current = next.startsWith(QLatin1Char('/')) ? next : folderOf(current) + QLatin1Char('/') + next;
    }
    return path;
}

// The folder, or the nearest one above it, where its creation shows.
QString nearestExistingFolder(QString folder)
{
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot())
        folder = QFileInfo(folder).absolutePath();
    return folder;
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
    QStringList folders{nearestExistingFolder(QFileInfo(m_filePath).absolutePath())};
    // A link's target is saved by rename in a folder of its own.
    if (const QString target = saveTarget(m_filePath); target != m_filePath)
        folders << nearestExistingFolder(folderOf(target));
    folders.removeDuplicates();
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString& path : watched) {
        if (path != m_filePath && !folders.contains(path))
            m_watcher->removePath(path);
    }
    for (const QString& folder : std::as_const(folders)) {
        if (!watched.contains(folder))
            m_watcher->addPath(folder);
    }
    // The watch holds on to the file it was given, even after that file is renamed away or
    // replaced while something else keeps it open: it moves to the file now at the path.
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(m_filePath).constData(), &st) == 0;
    const FileId now{quint64(st.st_dev), quint64(st.st_ino)};
    const bool isWatched = watched.contains(m_filePath);
    if (isWatched && (!exists || now != m_watchedFile))
        m_watcher->removePath(m_filePath);
    if (exists && (!isWatched || now != m_watchedFile) && m_watcher->addPath(m_filePath))
        m_watchedFile = now;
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

bool Settings::keepUnreadableFileLocked(const QString& target)
{
    // Looked at again now, not trusted from the last read: this is the last moment before the
    // file is written over.
    const SettingsFile current = readSettingsFile(m_filePath);
    if (current.state != SettingsFile::State::Unreadable)
        return true;
    const QString base = target + QStringLiteral(".broken-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString kept = base;
    struct stat st {};
    for (int n = 2; ::lstat(QFile::encodeName(kept).constData(), &st) == 0; ++n)
        kept = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(kept).constData()) != 0) {
        noteLocked(QStringLiteral("Cannot keep the unreadable ") + target + QStringLiteral(" as ") + kept + QStringLiteral(": ")
                   + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("; it is not written over"));
        return false;
    }
    noteLocked(QStringLiteral("Kept the unreadable ") + target + QStringLiteral(" as ") + kept);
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
    // A link stays a link, so the file it leads to keeps what is saved here. That file is the
    // person's own, elsewhere: it keeps the mode they gave it.
    const QString target = saveTarget(m_filePath);
    unsigned mode = PrivateFiles::kFileMode;
    struct stat st {};
    if (target != m_filePath && ::stat(QFile::encodeName(target).constData(), &st) == 0)
        mode = st.st_mode & 0777;
    QString error;
    if (!PrivateFiles::makeFolders(info.absolutePath(), &error) || !keepUnreadableFileLocked(target)
        || !PrivateFiles::writeAtomically(target, bytes, &error, true, mode)) {
        if (!error.isEmpty())
            noteLocked(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + error);
        return;
    }
    m_problem.clear();
    m_absencePending = false;
    keepLastGoodLocked(bytes);
    const QFileInfo written(m_filePath);
    m_loadedStamp = written.lastModified();
    m_loadedSize = written.size();
    m_loaded = true;
    // The folder (and the file) may be new, and the file at the path is a new one: the watch
    // moves to them.
    if (m_watcher)
        QMetaObject::invokeMethod(this, [this] { watchFileAndFolder(); });
}

void Settings::emitChanges(const QStringList& keys)
{
    for (const QString& key : keys)
        emit valueChanged(key);
}

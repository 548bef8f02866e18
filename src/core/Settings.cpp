#include "core/Settings.h"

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

#include <cmath>

namespace {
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
    // Hand edits arrive as a new file (editors save by rename), so the folder is watched too.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        m_watcher = new QFileSystemWatcher(this);
        const QFileInfo info(m_filePath);
        if (info.absoluteDir().exists())
            m_watcher->addPath(info.absolutePath());
        if (info.exists())
            m_watcher->addPath(m_filePath);
        auto onChange = [this] {
            if (QFileInfo::exists(m_filePath) && !m_watcher->files().contains(m_filePath))
                m_watcher->addPath(m_filePath);
            emitChanges(reloadFromDisk());
        };
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, onChange);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, onChange);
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

void Settings::refreshLocked() const
{
    const QFileInfo info(m_filePath);
    const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (m_loaded && stamp == m_loadedStamp && size == m_loadedSize)
        return;
    m_loaded = true;
    m_loadedStamp = stamp;
    m_loadedSize = size;
    m_values = QJsonObject();
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A file that is not a JSON object reads as empty: every key gives its default.
    if (error.error == QJsonParseError::NoError && doc.isObject())
        m_values = doc.object();
}

QStringList Settings::reloadFromDisk()
{
    QMutexLocker lock(&m_mutex);
    const QJsonObject before = m_values;
    const bool wasLoaded = m_loaded;
    m_loaded = false;
    refreshLocked();
    return wasLoaded ? changedKeys(before, m_values) : QStringList();
}

void Settings::reload()
{
    emitChanges(reloadFromDisk());
}

bool Settings::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_values.contains(key);
}

QJsonValue Settings::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_values.value(key);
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
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        if (m_values.value(key) == value && m_values.contains(key))
            return;
        QJsonObject next = m_values;
        next.insert(key, value);
        write(next);
    }
    emit valueChanged(key);
}

void Settings::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        if (!m_values.contains(key))
            return;
        QJsonObject next = m_values;
        next.remove(key);
        write(next);
    }
    emit valueChanged(key);
}

void Settings::write(const QJsonObject& values)
{
    // Called with the mutex held.
    const QFileInfo info(m_filePath);
    QString error;
    if (!PrivateFiles::makeFolders(info.absolutePath(), &error)
        || !PrivateFiles::writeAtomically(m_filePath, QJsonDocument(values).toJson(QJsonDocument::Indented), &error, true)) {
        qWarning("Settings: cannot write %s: %s", qPrintable(m_filePath), qPrintable(error));
        // The value still holds for this process.
        m_values = values;
        return;
    }
    m_values = values;
    const QFileInfo written(m_filePath);
    m_loadedStamp = written.lastModified();
    m_loadedSize = written.size();
    m_loaded = true;
    if (m_watcher && !m_watcher->directories().contains(info.absolutePath()))
        QMetaObject::invokeMethod(m_watcher, [w = m_watcher, dir = info.absolutePath()] { w->addPath(dir); });
}

void Settings::emitChanges(const QStringList& keys)
{
    for (const QString& key : keys)
        emit valueChanged(key);
}

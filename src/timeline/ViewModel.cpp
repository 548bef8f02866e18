#include "timeline/ViewModel.h"

#include "capture/DataFolder.h"
#include "capture/DateHelpers.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "capture/NotesManager.h"
#include "capture/SearchManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[ViewModel] ") + message);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct ListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

using FolderIdentity = std::pair<dev_t, ino_t>;

QString listingError(const QByteArray& folder, int error)
{
    return QStringLiteral("Could not list ") + QFile::decodeName(folder) + QStringLiteral(": ")
        + QString::fromLocal8Bit(std::strerror(error));
}

bool endsWithIgnoringAsciiCase(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[text.size() - length + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool isKeptImageName(const std::string& name)
{
    // Only the name is looked at: a data folder whose own path happened to contain the marker
    // must not hide every screenshot.
    if (name.find(DataFolder::kTempSuffix) != std::string::npos)
        return false;
    return endsWithIgnoringAsciiCase(name, "jpg") || endsWithIgnoringAsciiCase(name, "jpeg")
        || endsWithIgnoringAsciiCase(name, "png");
}

// Plain file-system paths all the way: a data folder with spaces or accented letters lists and
// deletes like any other.
void walkFolder(const QByteArray& folder, const QString& folderText, QStringList& paths, std::set<FolderIdentity>& entered)
{
    DirHandle dir(::opendir(folder.constData()));
    if (!dir) {
        log(QStringLiteral("Error: ") + listingError(folder, errno));
        return;
    }
    // A symbolic link back to a folder being walked would otherwise recurse without end.
    struct stat own {};
    if (::fstat(::dirfd(dir.get()), &own) == 0 && !entered.insert({own.st_dev, own.st_ino}).second)
        return;

    std::vector<ListedEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        entries.push_back({entry->d_name, entry->d_type});
    }
    if (errno != 0)
        log(QStringLiteral("Error: ") + listingError(folder, errno));
    dir.reset();
    // Byte order of UTF-8 names is code point order; ten-digit epoch names and two-digit hour
    // folders come in time order.
    std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });

    const bool endsInSeparator = folder.endsWith('/');
    for (const ListedEntry& entry : entries) {
        QByteArray path = folder;
        if (!endsInSeparator)
            path += '/';
        path += QByteArray::fromStdString(entry.name);

        bool isFolder = entry.type == DT_DIR;
        if (entry.type != DT_DIR && entry.type != DT_REG) {
            struct stat target {};
            if (::stat(path.constData(), &target) != 0)
                continue;   // a dangling link: nothing exists there
            isFolder = S_ISDIR(target.st_mode);
        }
        const QString pathText = folderText + (endsInSeparator ? QString() : QStringLiteral("/")) + QFile::decodeName(entry.name.c_str());
        if (isFolder) {
            walkFolder(path, pathText, paths, entered);
            continue;
        }
        if (isKeptImageName(entry.name))
            paths.append(pathText);
    }
}

void collectInto(const QString& folder, QStringList& paths)
{
    std::set<FolderIdentity> entered;
    walkFolder(QFile::encodeName(folder), folder, paths, entered);
}

// The file name of a path: its last non-empty "/"-separated piece; none when it has none.
std::optional<QStringView> lastPathPiece(const QString& path)
{
    QStringView view(path);
    while (view.endsWith(QLatin1Char('/')))
        view.chop(1);
    if (view.isEmpty())
        return std::nullopt;
    const qsizetype slash = view.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? view : view.mid(slash + 1);
}

// A whole base-10 integer with an optional sign, ASCII digits only; none on anything else or
// on overflow.
std::optional<qint64> parseWholeInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c - u'0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

qint64 secondsFromFileName(QStringView fileName)
{
    QString rest = fileName.toString();
    rest.remove(QStringLiteral(".jpeg"), Qt::CaseSensitive);
    return parseWholeInteger(rest).value_or(0);
}

// The epoch seconds a screenshot's file name gives; 0 for any other name.
qint64 timestampOfPath(const QString& path)
{
    const std::optional<QStringView> name = lastPathPiece(path);
    if (!name) {
        log(QStringLiteral("imagePaths are not in the proper format (error 2)"));
        return 0;
    }
    return secondsFromFileName(*name);
}

// "HH:mm" in the current time zone with Western digits, whatever the user's locale.
QString clockLabel(qint64 seconds)
{
    const std::time_t moment = std::time_t(seconds);
    std::tm local {};
    if (!::localtime_r(&moment, &local))
        return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("HH:mm"));
    const char text[5] = {char('0' + local.tm_hour / 10), char('0' + local.tm_hour % 10), ':', char('0' + local.tm_min / 10),
                          char('0' + local.tm_min % 10)};
    return QString::fromLatin1(text, 5);
}
}

namespace {
// A screenshot's path below `folder`, or the whole path for one outside it.
QString keyBelow(const QString& folder, const QString& path)
{
    if (!folder.isEmpty() && path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == QLatin1Char('/'))
        return path.mid(folder.size() + 1);
    return path;
}

// Where the screenshot known by `key` is in the data folder in use now.
QString pathOfKey(const QString& key)
{
    if (key.startsWith(QLatin1Char('/')))
        return key;
    return DataFolder::screenshotsPath() + QLatin1Char('/') + key;
}
}

ViewModel::ViewModel(UsageManager& usageManager, NotesManager& notesManager, QObject* parent)
    : QObject(parent)
    , m_selectedDate(QDateTime::currentDateTime())
    , m_usageManager(usageManager)
    , m_notesManager(notesManager)
    , m_sm(std::make_shared<SearchManager>())
    , m_colorOf(installedAppColorSource())
    , m_readPool(new QThreadPool(this))
    , m_listedFrom(DataFolder::screenshotsPath())
{
    m_readPool->setMaxThreadCount(1);
    const QString notesKey = keyText(SettingsKey::notesOnTimelineEnabled);
    const QString betaKey = keyText(SettingsKey::betaChannelUpdatesEnabled);
    connect(&Settings::shared(), &Settings::valueChanged, this, [this, notesKey, betaKey](const QString& key) {
        if (key == notesKey) {
            // The shown day's notes were left alone while the setting was off.
            if (notesOnTimelineEnabled())
                readNotesInBackground(axisTimestamps(m_timestamps, m_selectedDate));
            emit notesOnTimelineEnabledChanged();
        }
        else if (key == betaKey)
            emit betaChannelUpdatesEnabledChanged();
    });
}

ViewModel::~ViewModel()
{
    m_readPool->waitForDone();
}

bool ViewModel::endReads(QDeadlineTimer deadline)
{
    m_readPool->clear();
    return m_readPool->waitForDone(int(deadline.remainingTime()));
}

bool ViewModel::notesOnTimelineEnabled() const
{
    return Settings::shared().flag(SettingsKey::notesOnTimelineEnabled);
}

bool ViewModel::betaChannelUpdatesEnabled() const
{
    return Settings::shared().flag(SettingsKey::betaChannelUpdatesEnabled);
}

void ViewModel::setNotes(const QList<Note>& notes)
{
    m_notes = notes;
    emit notesChanged();
}

void ViewModel::setSelectedImageIndex(int index)
{
    m_selectedImageIndex = index;
    emit selectedImageIndexChanged();
}

void ViewModel::setSearchResults(const OptionalSearchResults& results)
{
    m_searchResults = results;
    emit searchResultsChanged();
}

std::optional<QString> ViewModel::selectedImagePath() const
{
    if (m_selectedImageIndex < 0 || m_selectedImageIndex >= m_imagePaths.size())
        return std::nullopt;
    return m_imagePaths.at(m_selectedImageIndex);
}

void ViewModel::setColorSource(AppColorSource source)
{
    m_colorOf = std::move(source);
}

QList<qint64> ViewModel::axisTimestamps(const QList<qint64>& timestamps, const QDateTime& shownDay)
{
    const QDate day = shownDay.toLocalTime().date();
    const qint64 from = std::max<qint64>(1, day.startOfDay(Qt::LocalTime).toSecsSinceEpoch() - kAxisMarginSeconds);
    const qint64 to = day.addDays(1).startOfDay(Qt::LocalTime).toSecsSinceEpoch() + kAxisMarginSeconds;
    QList<qint64> placed;
    placed.reserve(timestamps.size());
    std::copy_if(timestamps.cbegin(), timestamps.cend(), std::back_inserter(placed), [from, to](qint64 t) { return t >= from && t < to; });
    return placed;
}

// What a load reads from the day's folder and the usage store.
struct ViewModel::DayRead {
    QDateTime selectedDate;
    // The screenshots folder the paths were read from.
    QString screenshotsFolder;
    QStringList paths;
    QStringList labels;
    QList<qint64> seconds;
    // The shots that place on the axis and in runs.
    QList<qint64> placed;
    std::optional<QList<UsageManager::UsageResult>> usageRows;
    // The notes of the day's axis, when they were to be shown as the read began.
    std::optional<QList<NotesManager::NoteResult>> noteRows;
};

ViewModel::DayRead ViewModel::readDay(const QDateTime& selectedDate, bool forceSingleDay, UsageManager& usageManager,
                                      NotesManager* notesManager, const QSet<QString>& withheld)
{
    log(QStringLiteral("⚠️ loadAndSortImages (force single day: ") + LogText::boolText(forceSingleDay) + QLatin1Char(')'));
    // The labels follow the time zone of this moment, also when it changed since the last load.
    ::tzset();

    const QString dayText = dayPath(selectedDate);
    log(QStringLiteral("currentSelectedDate: ") + dayText);
    DayRead read;
    read.selectedDate = selectedDate;
    read.screenshotsFolder = DataFolder::screenshotsPath();
    const QString dayFolder = read.screenshotsFolder + QLatin1Char('/') + dayText;
    collectInto(dayFolder, read.paths);
    log(QStringLiteral("pathString: ") + dayFolder);
    if (!withheld.isEmpty()) {
        read.paths.removeIf([&](const QString& path) { return withheld.contains(keyBelow(read.screenshotsFolder, path)); });
    }

    read.seconds.reserve(read.paths.size());
    read.labels.reserve(read.paths.size());
    for (const QString& path : std::as_const(read.paths)) {
        const qint64 t = timestampOfPath(path);
        read.seconds.append(t);
        read.labels.append(clockLabel(t));
    }

    // Shots whose name gives no moment of this day would make the range start in 1970 (or end
    // far off); the range is that of the day's real moments.
    read.placed = axisTimestamps(read.seconds, selectedDate);
    if (!read.placed.isEmpty())
        read.usageRows = usageManager.searchTimestamps({read.placed.first(), read.placed.last()});
    else
        log(QStringLiteral("No timestamps to search for metadata"));
    if (notesManager)
        read.noteRows = notesOfAxis(*notesManager, read.placed, timeAxis(read.placed));
    return read;
}

void ViewModel::applyDay(DayRead read)
{
    m_listedFrom = std::move(read.screenshotsFolder);
    m_imagePaths = std::move(read.paths);
    emit imagePathsChanged();
    m_timestampsHHMM = std::move(read.labels);
    emit timestampsHHMMChanged();
    m_timestamps = std::move(read.seconds);
    emit timestampsChanged();

    if (read.usageRows && !read.usageRows->isEmpty()) {
        for (const UsageManager::UsageResult& row : std::as_const(*read.usageRows))
            m_namehash.insert(row.timestamp, row.identifier);
        emit namehashChanged();
    }

    ++m_notesGeneration;
    const QList<qint64>& placed = read.placed;
    const TimeAxis axis = timeAxis(placed);
    if (notesOnTimelineEnabled()) {
        if (read.noteRows)
            showNotes(*read.noteRows);
        else
            readNotesInBackground(placed);   // the setting came on after the read began
    }

    assignAxis(axis);
    assignBoxpairs(computeBoxpairs(placed, m_namehash, m_colorOf));
    emit dayLoaded();
}

void ViewModel::loadAndSortImages(bool forceSingleDay)
{
    ++m_loadGeneration;
    dropBackgroundLoad();
    applyDay(readDay(m_selectedDate, forceSingleDay, m_usageManager, notesOnTimelineEnabled() ? &m_notesManager : nullptr,
                     m_withheld));
}

namespace {
template <typename... Args>
std::function<void(Args...)> oneThenOther(std::function<void(Args...)> first, std::function<void(Args...)> then)
{
    if (!first || !then)
        return first ? std::move(first) : std::move(then);
    return [first = std::move(first), then = std::move(then)](Args... args) {
        first(args...);
        then(args...);
    };
}

// `earlier`'s follow-up, then `later`'s: both run once the later read has landed.
ViewModel::LoadFollowUp chained(ViewModel::LoadFollowUp earlier, ViewModel::LoadFollowUp later)
{
    return {later.selectionFor ? std::move(later.selectionFor) : std::move(earlier.selectionFor),
            oneThenOther(std::move(earlier.done), std::move(later.done)),
            oneThenOther(std::move(earlier.dropped), std::move(later.dropped))};
}
}

void ViewModel::loadAndSortImagesInBackground(bool forceSingleDay, LoadFollowUp followUp)
{
    // A reload of the same day (a delete, a note saved, the folder moved) while a day change or
    // a jump to a search hit is being read must not lose what that read was to select.
    if (m_backgroundLoad && dayPath(m_backgroundLoad->requestedDate) == dayPath(m_selectedDate)) {
        followUp = chained(std::move(m_backgroundLoad->followUp), std::move(followUp));
        m_backgroundLoad.reset();
    }
    dropBackgroundLoad();
    m_backgroundLoad = BackgroundLoad{++m_loadGeneration, forceSingleDay, std::move(followUp), {}, m_selectedDate};
    startBackgroundRead();
}

void ViewModel::dropBackgroundLoad()
{
    if (m_backgroundLoad && m_backgroundLoad->followUp.dropped)
        m_droppedLoads.push_back(std::move(*m_backgroundLoad));
    m_backgroundLoad.reset();
}

std::vector<ViewModel::BackgroundLoad>::iterator ViewModel::droppedLoad(quint64 generation)
{
    return std::find_if(m_droppedLoads.begin(), m_droppedLoads.end(),
                        [generation](const BackgroundLoad& load) { return load.generation == generation; });
}

void ViewModel::startBackgroundRead()
{
    const quint64 generation = m_backgroundLoad->generation;
    // Started on the next turn of the event loop: of the loads asked for in one turn (a view's
    // creation and its appearance come together) only the last one reads.
    QTimer::singleShot(0, this, [this, generation] {
        const bool current = m_backgroundLoad && m_backgroundLoad->generation == generation;
        const auto dropped = droppedLoad(generation);
        if (!current && dropped == m_droppedLoads.end())
            return;
        const QDateTime date = current ? m_selectedDate : dropped->requestedDate;
        const bool forceSingleDay = current ? m_backgroundLoad->forceSingleDay : dropped->forceSingleDay;
        UsageManager* usageManager = &m_usageManager;
        NotesManager* notesManager = notesOnTimelineEnabled() ? &m_notesManager : nullptr;
        // The destructor waits for the read, so the model is there to post to.
        m_readPool->start([this, generation, date, forceSingleDay, usageManager, notesManager, withheld = m_withheld] {
            DayRead read = readDay(date, forceSingleDay, *usageManager, notesManager, withheld);
            QMetaObject::invokeMethod(this, [this, generation, read = std::move(read)]() mutable {
                landBackgroundRead(generation, std::move(read));
            });
        });
    });
}

void ViewModel::landBackgroundRead(quint64 generation, DayRead read)
{
    if (!m_backgroundLoad || m_backgroundLoad->generation != generation) {
        const auto dropped = droppedLoad(generation);
        if (dropped == m_droppedLoads.end())
            return;
        const BackgroundLoad load = std::move(*dropped);
        m_droppedLoads.erase(dropped);
        load.followUp.dropped(int(read.paths.size()));
        return;
    }
    BackgroundLoad load = std::move(*m_backgroundLoad);
    m_backgroundLoad.reset();
    if (dayPath(read.selectedDate) != dayPath(m_selectedDate)) {
        // The shown day changed without a load; whoever changed it loads.
        if (load.followUp.dropped)
            load.followUp.dropped(int(read.paths.size()));
        return;
    }
    bool merged = false;
    for (const auto& [path, t] : std::as_const(load.appended)) {
        if (read.paths.contains(path))
            continue;
        read.paths.append(path);
        read.labels.append(clockLabel(t));
        read.seconds.append(t);
        merged = true;
    }
    if (merged)
        read.placed = axisTimestamps(read.seconds, read.selectedDate);
    if (load.followUp.selectionFor)
        m_selectedImageIndex = load.followUp.selectionFor(int(read.paths.size()));
    applyDay(std::move(read));
    if (load.followUp.done)
        load.followUp.done();
}

QList<NotesManager::NoteResult> ViewModel::notesOfAxis(NotesManager& notesManager, const QList<qint64>& placed, const TimeAxis& axis)
{
    // The strip places notes anywhere on its axis, which starts before the first shot; the
    // notes shown are those of the axis, so each one placed on this day shows again here
    // (and can be deleted), and none of the next morning's does.
    if (placed.isEmpty())
        return {};
    return notesManager.notesBetween(qint64(std::floor(axis.start)), qint64(std::ceil(axis.end)));
}

void ViewModel::readNotesInBackground(const QList<qint64>& placed)
{
    // Emptied at once: notes left from another day while the setting was off must not be
    // drawn on this one until the read lands.
    showNotes({});
    const quint64 generation = ++m_notesGeneration;
    NotesManager* notesManager = &m_notesManager;
    // On the day reads' one thread, behind any of them under way. The destructor waits for
    // the read, so the model is there to post to.
    m_readPool->start([this, generation, placed, notesManager] {
        QList<NotesManager::NoteResult> rows = notesOfAxis(*notesManager, placed, timeAxis(placed));
        QMetaObject::invokeMethod(this, [this, generation, rows = std::move(rows)] {
            // A day chosen but not read yet leaves the shown one's shots, and so its notes.
            if (generation != m_notesGeneration || !notesOnTimelineEnabled())
                return;
            showNotes(rows);
        });
    });
}

void ViewModel::showNotes(const QList<NotesManager::NoteResult>& rows)
{
    m_notes.clear();
    emit notesChanged();
    // A read begun before a note's delete was asked for still has it.
    bool shown = false;
    for (const NotesManager::NoteResult& row : rows) {
        if (m_notesBeingDeleted.contains(row.id))
            continue;
        m_notes.append(Note{row.id, double(row.timestamp), row.note});
        shown = true;
    }
    if (shown)
        emit notesChanged();
}

void ViewModel::deleteNote(qint64 noteId, std::function<void()> removed)
{
    m_notesBeingDeleted.insert(noteId);
    if (m_notes.removeIf([noteId](const Note& note) { return note.noteID == noteId; }) > 0)
        emit notesChanged();
    QPointer<ViewModel> self(this);
    m_notesManager.deleteNoteInBackground(noteId, [self, noteId, removed = std::move(removed)](bool) {
        if (self)
            self->m_notesBeingDeleted.remove(noteId);
        removed();
    });
}

void ViewModel::appendImage(const QString& path, qint64 timestamp, const std::optional<QString>& identifier)
{
    log(QStringLiteral("⚠️ appendImage"));
    m_imagePaths.append(path);
    emit imagePathsChanged();
    m_timestampsHHMM.append(clockLabel(timestamp));
    emit timestampsHHMMChanged();
    m_timestamps.append(timestamp);
    emit timestampsChanged();
    const QString id = identifier.value_or(ApplicationRun::kNoAppIdentifier);
    m_namehash.insert(QString::number(timestamp), id);
    emit namehashChanged();

    // The day's first runs come from a whole read of the day, made off the UI thread as every
    // read of the folder and the usage store is: on a long history whose usage index is still
    // being built that read scans the whole store, for seconds. A read under way is not begun
    // again: one that takes longer than the capture interval would never end.
    if (m_boxpairs.isEmpty() && !m_backgroundLoad)
        loadAndSortImagesInBackground(true);
    if (m_backgroundLoad) {
        // The read under way may have listed the folder before this file was written.
        m_backgroundLoad->appended.append({path, timestamp});
    }
    if (m_boxpairs.isEmpty())
        return;

    if (!axisTimestamps({timestamp}, m_selectedDate).isEmpty()) {
        ApplicationRun last = m_boxpairs.takeLast();
        const QColor color = m_colorOf(id);
        const bool extends = timestamp - last.end <= ApplicationRun::kMaxGapSeconds && last.color.has_value() && color == *last.color
            && id == last.identifier;
        if (extends) {
            last.end = timestamp;
            m_boxpairs.append(last);
        } else {
            m_boxpairs.append(last);
            m_boxpairs.append(ApplicationRun{timestamp, timestamp, color, id});
        }
        emit boxpairsChanged();
    }

    assignAxis(timeAxis(axisTimestamps(m_timestamps, m_selectedDate)));
}

bool ViewModel::deleteSelectedImage()
{
    const std::optional<QString> path = selectedImagePath();
    if (!path)
        return false;
    return deleteShot(*path, false);
}

bool ViewModel::deleteImageFile(const QString& path)
{
    return deleteShot(path, true);
}

bool ViewModel::deleteShot(const QString& path, bool logPathAfterRemoval)
{
    if (m_holdingDeletes) {
        log(QStringLiteral("Deleting once the data folder has moved: ") + path);
        m_withheld.insert(keyOf(path));
        return true;
    }
    const QString inUse = pathInFolderInUse(path);
    if (!logPathAfterRemoval)
        log(QStringLiteral("Deleting: ") + inUse);
    return removeFile(inUse, logPathAfterRemoval);
}

QString ViewModel::keyOf(const QString& path) const
{
    return keyBelow(m_listedFrom, path);
}

QString ViewModel::pathInFolderInUse(const QString& path) const
{
    return pathOfKey(keyOf(path));
}

QStringList ViewModel::imagePathsInFolderInUse() const
{
    QStringList paths;
    paths.reserve(m_imagePaths.size());
    for (const QString& path : m_imagePaths)
        paths.append(pathInFolderInUse(path));
    return paths;
}

void ViewModel::holdDeletes()
{
    m_holdingDeletes = true;
}

void ViewModel::releaseDeletes()
{
    m_holdingDeletes = false;
    if (m_withheld.isEmpty())
        return;
    // On the reads' one thread: a day read asked for from now on lists the folder after the
    // files have gone, and one under way still leaves them out.
    const QStringList keys(m_withheld.cbegin(), m_withheld.cend());
    m_readPool->start([this, keys] {
        removeKept(keys);
        QMetaObject::invokeMethod(this, [this, keys] {
            for (const QString& key : keys)
                m_withheld.remove(key);
        }, Qt::QueuedConnection);
    });
}

void ViewModel::endHeldDeletes(bool folderSettled)
{
    m_holdingDeletes = false;
    const QStringList keys(m_withheld.cbegin(), m_withheld.cend());
    m_withheld.clear();
    if (folderSettled) {
        removeKept(keys);
        return;
    }
    // Where the copy stands is unknown: a file removed now might be the one the move still
    // needs. The screenshots stay, and show again at the next start.
    for (const QString& key : keys)
        log(QStringLiteral("Not deleted, the data folder was still moving at the end: ") + pathOfKey(key));
}

void ViewModel::forgetImage(const QString& path)
{
    const qsizetype index = m_imagePaths.indexOf(path);
    if (index < 0)
        return;
    // The lists run in step: each is cut before any is announced.
    m_imagePaths.removeAt(index);
    if (index < m_timestampsHHMM.size())
        m_timestampsHHMM.removeAt(index);
    if (index < m_timestamps.size())
        m_timestamps.removeAt(index);
    emit imagePathsChanged();
    emit timestampsHHMMChanged();
    emit timestampsChanged();
}

void ViewModel::removeKept(const QStringList& keys)
{
    for (const QString& key : keys) {
        const QString path = pathOfKey(key);
        QFile file(path);
        if (file.remove())
            log(QStringLiteral("Deleting: ") + path);
        else if (file.exists())
            log(file.errorString());
    }
}

bool ViewModel::removeFile(const QString& path, bool logPathAfterRemoval)
{
    QFile file(path);
    if (!file.remove()) {
        log(file.errorString());
        return false;
    }
    if (logPathAfterRemoval)
        log(QStringLiteral("Deleting: ") + path);
    return true;
}

int ViewModel::dayFolderImageCount(const QDateTime& date) const
{
    const QByteArray folder = QFile::encodeName(DataFolder::screenshotsPath() + QLatin1Char('/') + dayPath(date));
    DirHandle dir(::opendir(folder.constData()));
    if (!dir)
        return 0;
    int count = 0;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    return errno == 0 ? count : 0;
}

void ViewModel::collectImages(const QString& folder, QStringList& paths) const
{
    collectInto(folder, paths);
}

QStringList ViewModel::timeLabels(const QStringList& paths) const
{
    QStringList labels;
    labels.reserve(paths.size());
    for (const QString& path : paths)
        labels.append(timeLabel(path));
    return labels;
}

QString ViewModel::timeLabel(const QString& path) const
{
    const std::optional<QStringView> name = lastPathPiece(path);
    if (!name) {
        log(QStringLiteral("imagePaths are not in the proper format (error 1)"));
        return QStringLiteral("ERROR");
    }
    return clockLabel(secondsFromFileName(*name));
}

qint64 ViewModel::imageTimestamp(const QString& path) const
{
    return timestampOfPath(path);
}

void ViewModel::assignAxis(const TimeAxis& axis)
{
    m_timestampsForTimeDisplay = axis.ticks;
    emit timestampsForTimeDisplayChanged();
    m_timelineStartTimestamp = axis.start;
    emit timelineStartTimestampChanged();
    m_timelineEndTimestamp = axis.end;
    emit timelineEndTimestampChanged();
}

void ViewModel::assignBoxpairs(const QList<ApplicationRun>& runs)
{
    m_boxpairs = runs;
    emit boxpairsChanged();
}

QSet<QString> ViewModel::allowedChannels()
{
    if (betaChannelUpdatesEnabled())
        return {kBetaChannel};
    return {};
}

void ViewModel::didFindValidUpdate(const QString& versionText)
{
    setVersionForUpdateAvailable(versionText);
}

void ViewModel::didNotFindUpdate(const QString& errorDescription)
{
    handleNoUpdateFound(errorDescription);
}

void ViewModel::handleNoUpdateFound(const QString& errorDescription)
{
    log(errorDescription);
    log(appVersionString());
    setVersionForUpdateAvailable(std::nullopt);
}

void ViewModel::setVersionForUpdateAvailable(const OptionalVersion& version)
{
    // The framework may call from any thread; the views learn of the change on the main thread.
    QMetaObject::invokeMethod(
        this,
        [this, version] {
            m_versionForUpdateAvailable = version;
            emit versionForUpdateAvailableChanged();
        },
        Qt::AutoConnection);
}

#include "capture/CleanupHelper.h"

#include "capture/CaptureLeftovers.h"
#include "capture/CleanupGate.h"
#include "capture/DataFolder.h"
#include "capture/FolderRemoval.h"
#include "capture/FolderWalk.h"
#include "capture/JpegHeader.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "core/Settings.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <utility>

namespace {
constexpr size_t kRemovalThreads = 4;

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[CleanupHelper] ") + message);
}

QString listText(const QStringList& paths)
{
    QStringList items;
    for (const QString& p : paths)
        items << LogText::quoted(p);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool hasJpegExtension(const QString& name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".jpeg")) || lower.endsWith(QLatin1String(".jpg"));
}

std::optional<QSize> imagePixelSize(const QString& path)
{
    if (auto size = JpegHeader::pixelSize(path))
        return size;
    // Not a plain JPEG after all (a PNG named .jpg, say): the reader looks at the header only.
    // Only regular files: opening a named pipe would wait for a writer for ever.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}
}

CleanupHelper::CleanupHelper(QObject* parent)
    : CleanupHelper(Options{}, parent)
{
}

CleanupHelper::CleanupHelper(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

void CleanupHelper::setIsCleaning(bool cleaning)
{
    if (m_isCleaning == cleaning)
        return;
    m_isCleaning = cleaning;
    emit isCleaningChanged(cleaning);
}

QDateTime CleanupHelper::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

std::optional<qint64> CleanupHelper::parseDayFolderDate(const QString& dayText) const
{
    const QDate day = QDate::fromString(dayText, QStringLiteral("yyyy/MM/dd"));
    if (!day.isValid())
        return std::nullopt;
    return day.daysTo(now().toLocalTime().date());
}

QStringList CleanupHelper::findOldDayFolders(int days, const QString& screenshotsPath) const
{
    // A folder is a leaf when every name below it ends in ".jpeg": an hour folder holding only
    // captures and their full-quality copies. The temporary of a write a crash interrupted
    // belongs to its capture as well. One unreadable folder makes its ancestors no leaf.
    QStringList leaves;
    std::vector<bool> allJpeg{true};
    FolderWalk walk;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        if (!entry.name.endsWith(QLatin1String(".jpeg")) && !CaptureLeftovers::isWriteTemporary(entry.name))
            allJpeg.back() = false;
        if (entry.isFolder)
            allJpeg.push_back(true);
        return true;
    };
    walk.onFolderDone = [&](const FolderWalk::Entry& folder, bool listed) {
        const bool leaf = allJpeg.back() && listed;
        allJpeg.pop_back();
        if (leaf)
            leaves << folder.relativePath;
        else
            allJpeg.back() = false;
    };
    // A screenshots folder that cannot be listed yields no leaf and so no old day.
    walk.run(screenshotsPath);

    QStringList old;
    QSet<QString> seen;
    for (const QString& leaf : leaves) {
        QStringList pieces = leaf.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.size() > 4)
            pieces = pieces.mid(pieces.size() - 4);
        QString day = pieces.join(QLatin1Char('/'));
        if (day.size() < 3)
            continue;
        day.chop(3);
        const std::optional<qint64> age = parseDayFolderDate(day);
        // Nothing dated after today (the clock was set back) is ever old. The age-based clean-up
        // asks for at least a day (intervalDays), so it never takes today's folder; only
        // deleting all history, which the person confirmed, does.
        if (!age || *age < std::max(days, 0))
            continue;
        const QString path = screenshotsPath + QLatin1Char('/') + day;
        if (!seen.contains(path)) {
            seen.insert(path);
            old << path;
        }
    }
    return old;
}

std::optional<QStringList> CleanupHelper::listScreenshotFiles() const
{
    const QString screenshots = DataFolder::screenshotsPath();
    QStringList files;
    FolderWalk walk;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        if (hasJpegExtension(entry.name))
            files << screenshots + QLatin1Char('/') + entry.relativePath;
        return true;
    };
    QString error;
    if (!walk.run(screenshots, &error)) {
        log(error);
        return std::nullopt;
    }
    return files;
}

void CleanupHelper::pruneOCRIndex() const
{
    // An incomplete listing would take the rows of every unlisted image with it.
    const std::optional<QStringList> files = listScreenshotFiles();
    if (!files) {
        log(QStringLiteral("Screenshots could not all be listed: text index left unchanged"));
        return;
    }
    QStringList names;
    names.reserve(files->size());
    for (const QString& file : *files)
        names << file.section(QLatin1Char('/'), -1).remove(QStringLiteral(".jpeg"));
    SearchManager search;
    search.deleteRecordsNotIn(names);
}

void CleanupHelper::logOldPaths(int days, const QStringList& oldPaths)
{
    log(QStringLiteral("Old paths more than ") + QString::number(days) + QStringLiteral(" days ago:"));
    log(listText(oldPaths));
    if (oldPaths.isEmpty())
        log(QStringLiteral("Nothing to clean"));
}

void CleanupHelper::beginCleaning(ScreenshotManager& engine)
{
    setIsCleaning(true);
    engine.stopRecording();
    log(QStringLiteral("Cleaning - files"));
}

void CleanupHelper::removeDayFolders(const QString& screenshots, const QStringList& oldPaths) const
{
    // Deleting is mostly waiting for the file system; several days at once overlap those waits.
    // The caller still waits for all of it, and the lines come in the list's order.
    std::vector<std::optional<QString>> errors(size_t(oldPaths.size()));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < errors.size(); i = next++)
            errors[i] = FolderRemoval::removeBelow(screenshots, oldPaths[qsizetype(i)].mid(screenshots.size() + 1));
    };
    std::vector<std::thread> workers;
    for (size_t t = 1; t < std::min<size_t>(kRemovalThreads, errors.size()); ++t)
        workers.emplace_back(work);
    work();
    for (auto& w : workers)
        w.join();
    for (qsizetype i = 0; i < oldPaths.size(); ++i) {
        KRLogger::shared().log(oldPaths[i]);
        // Links on the way or inside are never followed: nothing outside the tree is deleted.
        if (errors[size_t(i)])
            log(*errors[size_t(i)]);
    }
    log(QStringLiteral("Cleaning - database"));
    pruneOCRIndex();
}

void CleanupHelper::scheduleResume(QPointer<CleanupHelper> self, ScreenshotManager& engine, int resumeDelayMs,
                                   std::function<void()> completion, CleanupGate::Admission admission)
{
    // Tied to the engine, not to the helper: capture resumes even when the caller has let go
    // of the helper in the meantime. Precise, since a coarse timer may fire up to 5% early.
    QTimer::singleShot(resumeDelayMs, Qt::PreciseTimer, &engine,
                       [self, engine = &engine, completion = std::move(completion), admission = std::move(admission)]() mutable {
                           if (self)
                               self->setIsCleaning(false);
                           engine->startRecording();
                           if (completion)
                               completion();
                           // The clean-up has ended: a move waiting for it may begin.
                           admission.reset();
                       });
}

CleanupGate::Admission CleanupHelper::admit(ScreenshotManager& engine)
{
    CleanupGate::Admission admission = engine.cleanupGate().admit();
    if (!admission)
        log(QStringLiteral("The data folder is being moved: clean-up refused"));
    return admission;
}

void CleanupHelper::cleanUp(ScreenshotManager& engine, int days, std::function<void()> completion)
{
    CleanupGate::Admission admission = admit(engine);
    if (!admission)
        return;
    const QString screenshots = DataFolder::screenshotsPath();
    const QStringList oldPaths = findOldDayFolders(days, screenshots);
    logOldPaths(days, oldPaths);
    if (oldPaths.isEmpty())
        return;
    beginCleaning(engine);
    removeDayFolders(screenshots, oldPaths);
    scheduleResume(this, engine, m_options.resumeDelayMs, std::move(completion), std::move(admission));
}

void CleanupHelper::cleanUpInBackground(ScreenshotManager& engine, int days, std::function<void()> completion)
{
    // The walks and removals run on a worker; recording stops and resumes on the engine's
    // thread, in the same order as cleanUp. The resume is tied to the engine, so capture comes
    // back even when this helper is gone before the deletion ends.
    CleanupGate::Admission admission = admit(engine);
    if (!admission)
        return;
    QPointer<CleanupHelper> self(this);
    QPointer<ScreenshotManager> enginePtr(&engine);
    const Options options = m_options;
    const QString screenshots = DataFolder::screenshotsPath();
    QThreadPool::globalInstance()->start([self, enginePtr, options, screenshots, days, completion = std::move(completion),
                                          admission = std::move(admission)]() mutable {
        CleanupHelper worker(options);
        const QStringList oldPaths = worker.findOldDayFolders(days, screenshots);
        logOldPaths(days, oldPaths);
        if (oldPaths.isEmpty())
            return;
        // Recording must have stopped before the first file goes. The step releases the
        // worker whether it ran or was dropped with the engine.
        auto stopped = std::make_shared<QSemaphore>();
        auto engineAlive = std::make_shared<std::atomic<bool>>(false);
        {
            std::shared_ptr<void> release(nullptr, [stopped](void*) { stopped->release(); });
            QMetaObject::invokeMethod(enginePtr.data(), [self, enginePtr, engineAlive, release] {
                if (!enginePtr)
                    return;
                if (self)
                    self->beginCleaning(*enginePtr);
                else
                    enginePtr->stopRecording();
                *engineAlive = true;
            }, Qt::QueuedConnection);
        }
        stopped->acquire();
        if (!*engineAlive)
            return;
        worker.removeDayFolders(screenshots, oldPaths);
        const int resumeDelayMs = options.resumeDelayMs;
        QMetaObject::invokeMethod(enginePtr.data(), [self, enginePtr, resumeDelayMs, completion = std::move(completion),
                                                     admission = std::move(admission)]() mutable {
            // Also when the helper is gone: capture resumes all the same, after the same pause.
            if (enginePtr)
                scheduleResume(self, *enginePtr, resumeDelayMs, std::move(completion), std::move(admission));
        }, Qt::QueuedConnection);
    });
}

bool CleanupHelper::intervalIsWholeNumber(const Settings& settings)
{
    const QJsonValue stored = settings.value(keyText(SettingsKey::storageCleanUpIntervalInDays));
    if (stored.isUndefined())
        return true;
    const double days = stored.toDouble();
    return stored.isDouble() && std::isfinite(days) && std::trunc(days) == days;
}

std::optional<int> CleanupHelper::intervalDays(const Settings& settings)
{
    const QJsonValue stored = settings.value(keyText(SettingsKey::storageCleanUpIntervalInDays));
    if (stored.isUndefined())
        return kDefaultIntervalDays;
    if (!intervalIsWholeNumber(settings))
        return std::nullopt;
    const double days = stored.toDouble();
    if (days < 1)
        return std::nullopt;
    return days >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(days);
}

std::optional<int> CleanupHelper::storedIntervalDays(const Settings& settings)
{
    const std::optional<int> days = intervalDays(settings);
    if (!days) {
        const QJsonValue stored = settings.value(keyText(SettingsKey::storageCleanUpIntervalInDays));
        const QString text = QString::fromUtf8(QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        log(QStringLiteral("Clean-up age of ") + text + QStringLiteral(" days is not a whole number from 1 on: nothing is deleted by age"));
    }
    return days;
}

QString CleanupHelper::formatBytes(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int unit = 0;
    if (value > 1024) {
        value /= 1024;
        unit = 1;
        while (value > 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
    }
    return QString::asprintf("%.2f %s", value, units[unit]);
}

QStringList CleanupHelper::storageSummaryLines() const
{
    const QString screenshots = DataFolder::screenshotsPath();
    QStringList base = screenshots.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    base.prepend(QStringLiteral("/"));

    // day -> resolution -> (images, bytes)
    std::map<QString, std::map<QString, std::pair<qint64, qint64>>> byDay;
    FolderWalk walk;
    walk.skipHidden = true;
    walk.wantSizes = true;
    walk.onEntry = [&](const FolderWalk::Entry& entry) {
        if (entry.isFolder || entry.isSymlink)
            return true;
        const QString suffix = entry.name.section(QLatin1Char('.'), -1).toLower();
        if (!entry.name.contains(QLatin1Char('.')) || (suffix != QLatin1String("jpeg") && suffix != QLatin1String("jpg")))
            return true;
        const QStringList components = base + entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype n = components.size();
        if (n < 5)
            return true;
        const std::optional<QSize> size = imagePixelSize(screenshots + QLatin1Char('/') + entry.relativePath);
        if (!size || size->width() < 1 || size->height() < 1)
            return true;
        const QString day = components[n - 5] + QLatin1Char('/') + components[n - 4] + QLatin1Char('/') + components[n - 3];
        const QString resolution = QString::number(size->width()) + QLatin1Char('x') + QString::number(size->height());
        auto& slot = byDay[day][resolution];
        slot.first += 1;
        slot.second += entry.sizeBytes;
        return true;
    };
    QString error;
    if (!walk.run(screenshots, &error) && byDay.empty())
        return {};

    QStringList lines;
    for (auto day = byDay.rbegin(); day != byDay.rend(); ++day) {
        lines << day->first + QLatin1Char(':');
        qint64 dayImages = 0;
        qint64 dayBytes = 0;
        for (const auto& [resolution, totals] : day->second) {
            const auto [images, bytes] = totals;
            const qint64 average = images < 1 ? 0 : qint64(double(bytes) / double(images));
            lines << QStringLiteral("  ") + resolution + QStringLiteral(" - ") + QString::number(images)
                    + QStringLiteral(" images - total: ") + formatBytes(bytes) + QStringLiteral(" - avg: ") + formatBytes(average);
            dayImages += images;
            dayBytes += bytes;
        }
        lines << QStringLiteral("  Total: ") + QString::number(dayImages) + QStringLiteral(" images - ") + formatBytes(dayBytes);
    }
    return lines;
}

#include "capture/SearchManager.h"

#include "capture/DataFolder.h"
#include "capture/JpegHeader.h"
#include "core/KRLogger.h"
#include "core/PrivateFiles.h"
#include "capture/StoreConnection.h"
#include "capture/StoreWriter.h"
#include "capture/TextIndexAccelerator.h"
#include "capture/TextIndexBuilder.h"
#include "platform/Platform.h"
#include "core/Settings.h"
#include "platform/TaskQueue.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextBoundaryFinder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace {
// A plain CREATE TABLE, so from the second opening on it fails and the existing table is used
// as it is.
constexpr const char* kCreateTable = SearchManager::kCreateTableSql;
constexpr const char* kInsert = SearchManager::kInsertSql;

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[SearchManager] ") + message);
}


void logError(const std::exception& e)
{
    log(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// A row read by position; none when a value is NULL or of another storage type.
std::optional<SearchResult> resultFromRow(SQLite::Statement& row)
{
    if (row.getColumnCount() < 5 || !row.getColumn(0).isInteger())
        return std::nullopt;
    for (int i = 1; i < 5; ++i) {
        if (!row.getColumn(i).isText())
            return std::nullopt;
    }
    auto text = [&](int i) { return QString::fromUtf8(row.getColumn(i).getText()); };
    return SearchResult{row.getColumn(0).getInt64(), text(1), text(2), text(3), text(4)};
}

// The URL of the kept screenshot a copy was made from, as the log writes it.
QString keptScreenshotText(const QUrl& url)
{
    return urlText(QUrl(urlText(url).remove(QLatin1String(DataFolder::kTempSuffix)), QUrl::StrictMode));
}

// No copy or capture is anywhere near this; a file that is must not be read into memory.
constexpr qint64 kMaxImageFileBytes = 512LL * 1024 * 1024;

bool isCopyPath(const QString& path)
{
    return QFileInfo(path).fileName().endsWith(QLatin1String(DataFolder::kTempSuffix) + QStringLiteral(".jpeg"));
}

// The kept capture a copy was made from; the path itself when it names no copy.
QString capturePathOf(const QString& copyPath)
{
    return QString(copyPath).remove(QLatin1String(DataFolder::kTempSuffix));
}

// The image in a capture's file or its copy. Only a regular file is opened: a FIFO in a
// copy's place would hold up this recognition, and every one after it, for ever. A copy is
// only ever a file of our own: a link in its place is not followed, and a copy cut short (a
// full disk, a crash before the drive had it all) is not read, as the decoder would make a
// whole image of its first lines and the capture's text would be stored as those few words.
QImage readImageFile(const QString& path, QString* error, PrivateFiles::ReadOutcome* outcome = nullptr, bool isCopy = false)
{
    QByteArray bytes;
    PrivateFiles::ReadRules rules;
    rules.followLinks = !isCopy;
    const PrivateFiles::ReadOutcome read = PrivateFiles::readRegularFile(path, kMaxImageFileBytes, &bytes, error, rules);
    if (outcome)
        *outcome = read;
    if (read == PrivateFiles::ReadOutcome::Absent)
        *error = QStringLiteral("File not found");
    if (read != PrivateFiles::ReadOutcome::Read)
        return QImage();
    if (isCopy && !JpegHeader::endsWhole(bytes)) {
        *error = QStringLiteral("not a whole image");
        return QImage();
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString();
    return image;
}

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
}

SearchManager::SearchManager()
    : SearchManager(*Platform::shared().textRecognizer, *Platform::shared().backgroundQueue)
{
}

SearchManager::SearchManager(TextRecognizer& recognizer, TaskQueue& backgroundQueue)
    : m_recognizer(recognizer)
    , m_backgroundQueue(backgroundQueue)
{
    log(QStringLiteral("initializing"));
    QMutexLocker lock(&m_dbMutex);
    openLocked(StoreConnection::kStartUpBusyTimeoutMs);
}

void SearchManager::openLocked(int busyTimeoutMs)
{
    const QString path = DataFolder::databasePath(DataFolder::kTextDatabase);
    QString error;
    bool busy = false;
    m_db = StoreConnection::open(path, &error, busyTimeoutMs, &busy);
    if (!m_db) {
        log(busy ? StoreConnection::lockedAtOpeningLine(path) : QStringLiteral("error: ") + error);
        return;
    }
    try {
        m_db->exec(kCreateTable);
    } catch (const std::exception& e) {
        // The table may not be there yet: the next use opens again and makes it.
        if (StoreConnection::isBusy(e)) {
            log(StoreConnection::lockedAtOpeningLine(path));
            m_db.reset();
            return;
        }
        logError(e);
        // A file whose damage shows only here is set aside and a fresh one opened instead.
        if (reopenIfDamagedLocked(e))
            return;
    }
    installAcceleratorLocked();
    if (m_db)
        m_db->setBusyTimeout(StoreConnection::kBusyTimeoutMs);
}

void SearchManager::installAcceleratorLocked()
{
    if (!m_db)
        return;
    try {
        TextIndexAccelerator::install(*m_db);
        if (!TextIndexAccelerator::isComplete(*m_db))
            startAcceleratorBuildLocked();
    } catch (const std::exception& e) {
        // Put in place at the next opening, once the lock is gone.
        if (StoreConnection::isBusy(e)) {
            log(StoreConnection::lockedAtOpeningLine(m_db->path()));
            m_db.reset();
            return;
        }
        // Searches keep scanning without it.
        logError(e);
    }
}

void SearchManager::startAcceleratorBuildLocked()
{
    if (TextIndexBuilder::shared().build(m_db->path()))
        log(QStringLiteral("building the search index"));
}

bool SearchManager::isSearchAccelerated() const
{
    QMutexLocker lock(&m_dbMutex);
    try {
        return m_db && TextIndexAccelerator::isComplete(*m_db);
    } catch (const std::exception&) {
        return false;
    }
}

void SearchManager::reopenWhereTheDataFolderIsLocked()
{
    if (m_closedForMove)
        return;
    // A file deleted (with its folder) or replaced while open is left for the one at the data
    // folder now: rows written to it would never be found again.
    if (m_db && !m_db->isStillAt(DataFolder::databasePath(DataFolder::kTextDatabase))) {
        log(m_db->path() + QStringLiteral(" is gone or was replaced: opening the index where the data folder is now"));
        m_db.reset();
    }
    // A long-lived index made before the first capture had no folder to open its file in;
    // once a capture made it, the index opens there. Folders are never made here.
    if (!m_db && QFileInfo(rootPath()).isDir())
        openLocked(StoreConnection::kBusyTimeoutMs);
}

void SearchManager::closeForMove()
{
    QMutexLocker lock(&m_dbMutex);
    m_closedForMove = true;
    // No batch may write into the file while it is copied; the build resumes where the
    // folder has gone.
    if (m_db)
        TextIndexBuilder::shared().stop(m_db->path());
    m_db.reset();
}

void SearchManager::reopen()
{
    QMutexLocker lock(&m_dbMutex);
    m_closedForMove = false;
    m_db.reset();
    openLocked(StoreConnection::kBusyTimeoutMs);
}

bool SearchManager::reopenIfDamagedLocked(const std::exception& error)
{
    if (!StoreConnection::closeIfDamaged(m_db, error))
        return false;
    openLocked(StoreConnection::kBusyTimeoutMs);
    return m_db != nullptr;
}

SearchManager::~SearchManager() = default;

SearchTextAccuracy SearchManager::textSearchAccuracy() const
{
    return Settings::shared().searchTextAccuracy();
}

QString SearchManager::textSearchLanguageChosen() const
{
    return Settings::shared().text(SettingsKey::textSearchLanguageChosen);
}

int SearchManager::processedInSession() const
{
    QMutexLocker lock(&m_dbMutex);
    return m_processedInSession;
}

QString SearchManager::header(SearchTextAccuracy accuracy, const QString& language)
{
    return QStringLiteral("-----\n[") + storedText(accuracy) + QStringLiteral("][") + language + QStringLiteral("]\n-----\n");
}

std::optional<SearchManager::Record> SearchManager::recordFor(const QUrl& imageUrl, const QString& text) const
{
    const QUrl url(urlText(imageUrl).remove(QLatin1String(DataFolder::kTempSuffix)), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QStringList pieces = urlText(url).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList lastFive = pieces.mid(std::max<qsizetype>(0, pieces.size() - 5));
    return Record{QString(pieces.isEmpty() ? QString() : pieces.last()).remove(QStringLiteral(".jpeg")), lastFive.join(QLatin1Char('/')),
                  lastFive.mid(0, 4).join(QLatin1Char('/')), header(textSearchAccuracy(), textSearchLanguageChosen()) + text};
}

void SearchManager::insertRecord(StoreConnection& db, const Record& record)
{
    SQLite::Statement insert(db, kInsert);
    insert.bind(1, utf8(record.imagetimestamp));
    insert.bind(2, utf8(record.imagepath));
    insert.bind(3, utf8(record.imagedate));
    insert.bind(4, utf8(record.imagetext));
    insert.exec();
}

std::unique_ptr<StoreConnection> SearchManager::openForRecords(const QString& path, QString* error, bool* busy)
{
    std::unique_ptr<StoreConnection> db = StoreConnection::open(path, error, StoreWriter::kAttemptBusyTimeoutMs, busy);
    if (!db)
        return nullptr;
    try {
        db->exec(kCreateTable);
    } catch (const std::exception& e) {
        // The table is there already (every opening after the first); a damaged file shows at
        // the first write, where its writer sets it aside.
        logError(e);
    }
    try {
        TextIndexAccelerator::install(*db);
    } catch (const std::exception& e) {
        // Searches keep scanning without it.
        logError(e);
    }
    return db;
}

void SearchManager::addRecord(const QUrl& imageUrl, const QString& text)
{
    const std::optional<Record> record = recordFor(imageUrl, text);
    if (!record)
        return;

    QMutexLocker lock(&m_dbMutex);
    reopenWhereTheDataFolderIsLocked();
    log(QString::number(m_processedInSession) + QLatin1Char('/') + QString::number(m_totalToProcess)
        + QStringLiteral(" Add record for: ") + keptScreenshotText(imageUrl));

    // A file found damaged is replaced by a fresh one, where the row is written once more.
    for (bool retried = false; m_db; retried = true) {
        try {
            insertRecord(*m_db, *record);
            break;
        } catch (const std::exception& e) {
            logError(e);
            if (retried || !reopenIfDamagedLocked(e))
                return;
        }
    }
    ++m_processedInSession;
}

std::optional<SearchResult> SearchManager::getDataOnTimestamp(const QString& timestamp)
{
    log(QStringLiteral("getDataOnTimestamp"));
    log(QStringLiteral("timestamp: ") + timestamp);
    QMutexLocker lock(&m_dbMutex);
    reopenWhereTheDataFolderIsLocked();
    if (!m_db) {
        log(QStringLiteral("nil"));
        return std::nullopt;
    }
    try {
        SQLite::Statement query(*m_db, "SELECT * FROM ocrresults WHERE imagetimestamp = ? LIMIT 1");
        query.bind(1, utf8(timestamp));
        while (query.executeStep()) {
            if (std::optional<SearchResult> result = resultFromRow(query))
                return result;
        }
    } catch (const std::exception& e) {
        logError(e);
        reopenIfDamagedLocked(e);
        return std::nullopt;
    }
    log(QStringLiteral("nil"));
    return std::nullopt;
}

std::optional<QList<SearchResult>> SearchManager::search(const QString& text, std::optional<qint64> limit)
{
    QList<SearchResult> results;
    const bool succeeded = searchEach(text, limit, true, [&](SearchResult&& hit) {
        results.push_back(std::move(hit));
        return true;
    });
    if (!succeeded)
        return std::nullopt;
    return results;
}

bool SearchManager::searchEach(const QString& text, std::optional<qint64> limit, bool withText, const SearchVisitor& visit)
{
    log(QStringLiteral("search"));
    log(QStringLiteral("term: ") + text);
    log(QStringLiteral("limit: ")
        + (limit ? QStringLiteral("Optional(") + QString::number(*limit) + QLatin1Char(')') : QStringLiteral("nil")));
    QString path;
    {
        QMutexLocker lock(&m_dbMutex);
        reopenWhereTheDataFolderIsLocked();
        if (m_db)
            path = m_db->path();
    }
    // Recognised text never holds a NUL, and SQLite's LIKE reads a pattern only up to one:
    // the rest of the term is what the person looks for.
    const QString term = QString(text).remove(QChar(0));
    if (path.isEmpty() || (term.isEmpty() && !text.isEmpty())) {
        log(QStringLiteral("results: 0"));
        return true;
    }
    qint64 count = 0;
    // A build of the index would slow the plain scan that answers meanwhile.
    const TextIndexBuilder::SearchUnderWay searching(TextIndexBuilder::shared());
    try {
        // Opened for this search alone: the seconds a scan of a long history takes hold up
        // neither captures nor the timeline's look-ups (write-ahead log readers run side by side).
        QString error;
        std::unique_ptr<StoreConnection> db = StoreConnection::open(path, &error);
        if (!db)
            throw std::runtime_error(error.toStdString());
        const std::optional<QString> match = TextIndexAccelerator::matchQuery(term);
        const std::string pattern = utf8(QLatin1Char('%') + term + QLatin1Char('%'));
        const std::string columns = std::string("id, imagetimestamp, imagepath, imagedate, ")
                                    + (withText ? "imagetext" : "CASE WHEN typeof(imagetext) = 'text' THEN '' END");
        auto visitRows = [&](SQLite::Statement& query) {
            while (query.executeStep()) {
                if (std::optional<SearchResult> result = resultFromRow(query)) {
                    ++count;
                    if (!visit(std::move(*result)))
                        return false;
                }
            }
            return true;
        };
        // The text is bound as the middle of a LIKE pattern: quotes are plain characters,
        // while "%" and "_" stay wildcards as searchers expect.
        if (!match || !TextIndexAccelerator::isComplete(*db) || !TextIndexAccelerator::narrowsEnough(*db, *match)) {
            std::string sql = "SELECT " + columns + " FROM ocrresults WHERE imagetext LIKE ? ORDER BY imagetimestamp DESC";
            if (limit)
                sql += " LIMIT ?";
            SQLite::Statement query(*db, sql);
            query.bind(1, pattern);
            if (limit)
                query.bind(2, static_cast<int64_t>(*limit));
            visitRows(query);
        } else {
            // The trigram index narrows the rows the LIKE looks at, each read once, in the
            // order of the file. Only the short columns are sorted: sorting whole texts of a
            // common word would spill hundreds of megabytes to disk. One read transaction keeps
            // both steps on the same snapshot.
            SQLite::Transaction snapshot(*db);
            std::string sql = "SELECT id, imagetimestamp, imagepath, imagedate, "
                              "CASE WHEN typeof(imagetext) = 'text' THEN '' END FROM ocrresults "
                              "WHERE id IN (SELECT rowid FROM ocrresults_trigram WHERE ocrresults_trigram MATCH ?) "
                              "AND imagetext LIKE ? ORDER BY imagetimestamp DESC";
            if (limit)
                sql += " LIMIT ?";
            SQLite::Statement hits(*db, sql);
            hits.bind(1, utf8(*match));
            hits.bind(2, pattern);
            if (limit)
                hits.bind(3, static_cast<int64_t>(*limit));
            if (!withText) {
                visitRows(hits);
            } else {
                std::vector<int64_t> ids;
                while (hits.executeStep())
                    ids.push_back(hits.getColumn(0).getInt64());
                SQLite::Statement row(*db, "SELECT " + columns + " FROM ocrresults WHERE id = ?");
                for (const int64_t id : ids) {
                    row.bind(1, id);
                    if (!visitRows(row))
                        break;
                    row.reset();
                }
            }
        }
    } catch (const std::exception& e) {
        logError(e);
        QMutexLocker lock(&m_dbMutex);
        reopenIfDamagedLocked(e);
        return false;
    }
    log(QStringLiteral("results: ") + QString::number(count));
    return true;
}

void SearchManager::deleteRecordsNotIn(const QStringList& names)
{
    QMutexLocker lock(&m_dbMutex);
    reopenWhereTheDataFolderIsLocked();
    if (!m_db)
        return;
    // The names go through a temporary table: one bound value per screenshot would pass
    // SQLite's variable limit after a few weeks of captures. All of it is one transaction, so
    // a failure removes nothing.
    try {
        // Takes the write lock at once (waiting for it): a deferred transaction would begin as
        // a reader, and upgrading a reader whose snapshot another connection's commit has made
        // stale fails at once with "database is locked" instead of waiting.
        SQLite::Transaction transaction(*m_db, SQLite::TransactionBehavior::IMMEDIATE);
        m_db->exec("CREATE TEMP TABLE kept_screenshots (name TEXT PRIMARY KEY)");
        SQLite::Statement insert(*m_db, "INSERT OR IGNORE INTO temp.kept_screenshots (name) VALUES (?)");
        for (const QString& name : names) {
            insert.bind(1, utf8(name));
            insert.exec();
            insert.reset();
        }
        // Rows without a name were never removed by the prune (NOT IN is not true for NULL).
        m_db->exec("DELETE FROM ocrresults WHERE imagetimestamp IS NOT NULL "
                   "AND imagetimestamp NOT IN (SELECT name FROM temp.kept_screenshots)");
        m_db->exec("DROP TABLE temp.kept_screenshots");
        transaction.commit();
    } catch (const std::exception& e) {
        logError(e);
        reopenIfDamagedLocked(e);
    }
}

TextRecognizer::Request SearchManager::recognitionRequest(bool inBackground) const
{
    TextRecognizer::Request request;
    request.level = textSearchAccuracy() == SearchTextAccuracy::accurate ? TextRecognizer::Level::accurate
                                                                         : TextRecognizer::Level::fast;
    request.language = textSearchLanguageChosen();
    request.prefersBackgroundProcessing = inBackground;
    return request;
}

void SearchManager::performOCR(const QUrl& copyUrl, const QImage& source)
{
    log(QStringLiteral("performOCR: ") + urlText(copyUrl));
    std::shared_ptr<SearchManager> self = weak_from_this().lock();
    if (!self) {
        runTextRecognition(copyUrl, source);
        return;
    }
    m_backgroundQueue.runAfter(0, [self = std::move(self), copyUrl, source] { self->runTextRecognition(copyUrl, source); });
}

bool SearchManager::dropIfCaptureIsGone(const QUrl& copyUrl)
{
    // The capture was deleted (its day cleaned up, or the person deleted it) while its copy
    // waited: the text of a screenshot that no longer exists must not become searchable again.
    const QString copy = copyUrl.toLocalFile();
    const QString capture = capturePathOf(copy);
    if (capture == copy || QFileInfo::exists(capture))
        return false;
    log(QStringLiteral("The capture of a copy no longer exists, dropping the copy: ") + urlText(copyUrl));
    QFile::remove(copy);
    return true;
}

void SearchManager::runTextRecognition(const QUrl& copyUrl, const QImage& source)
{
    if (dropIfCaptureIsGone(copyUrl))
        return;
    // A copy removed meanwhile is not recognised from its source: its capture is gone too.
    const QString path = copyUrl.toLocalFile();
    QImage image;
    if (!source.isNull() && QFileInfo::exists(path))
        image = source;
    QString readError;
    if (image.isNull()) {
        PrivateFiles::ReadOutcome outcome = PrivateFiles::ReadOutcome::Absent;
        image = readImageFile(path, &readError, &outcome, isCopyPath(path));
        // A copy that is there but holds no whole image (cut short, emptied, not a file at all):
        // the capture it was made from shows the same screen, and is all that is left to read.
        if (image.isNull() && outcome != PrivateFiles::ReadOutcome::Absent && isCopyPath(path)) {
            log(QStringLiteral("Copy unreadable (") + readError + QStringLiteral("), reading its capture instead: ")
                + urlText(copyUrl));
            image = readImageFile(capturePathOf(path), &readError);
        }
    }
    if (image.isNull()) {
        log(QStringLiteral("Error initializing image request handler: ") + readError);
        deleteAfterDone(copyUrl);
        return;
    }
    QString error;
    const TextRecognizer::Result result = m_recognizer.recognize(image, recognitionRequest(true), &error);
    // Stopped by the quit, not a failure to read: the copy stays for the next start to read.
    if (!result && m_recognizer.isCancelled()) {
        log(QStringLiteral("Recognition stopped, the copy stays for the next start: ") + urlText(copyUrl));
        return;
    }
    handleRecognitionResults(copyUrl, result, error);
}

void SearchManager::handleRecognitionResults(const QUrl& copyUrl, const TextRecognizer::Result& result, const QString& error)
{
    if (!result) {
        log(QStringLiteral("Error during text recognition: ") + error + QStringLiteral(" forimage: ") + urlText(copyUrl));
        deleteAfterDone(copyUrl);
        return;
    }
    QStringList lines;
    for (const TextRecognizer::Line& line : *result) {
        if (!line.text.isEmpty())
            lines << line.text;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (dropIfCaptureIsGone(copyUrl))
        return;
    if (m_recordWriter) {
        writeRecordThenDeleteCopy(copyUrl, text);
        return;
    }
    addRecord(copyUrl, text);
    log(QStringLiteral("Recognized text results: ") + QString::number(characterCount(text)));
    deleteAfterDone(copyUrl);
}

void SearchManager::writeRecordThenDeleteCopy(const QUrl& copyUrl, const QString& text)
{
    const std::optional<Record> record = recordFor(copyUrl, text);
    if (!record) {
        deleteAfterDone(copyUrl);
        return;
    }
    log(QString::number(processedInSession()) + QLatin1Char('/') + QString::number(m_totalToProcess)
        + QStringLiteral(" Add record for: ") + keptScreenshotText(copyUrl));
    log(QStringLiteral("Recognized text results: ") + QString::number(characterCount(text)));
    // The row goes into the index of the data folder as it is when the row is written, which a
    // move may have changed since; the capture, and the copy to remove, are looked for there.
    auto copyAt = std::make_shared<QUrl>(copyUrl);
    m_recordWriter->add(
        [record = *record, copyName = QFileInfo(copyUrl.toLocalFile()).fileName(), copyAt](StoreConnection& db) {
            const QString capture = QFileInfo(db.path()).path() + QLatin1Char('/') + QLatin1String(DataFolder::kScreenshotsFolder)
                + QLatin1Char('/') + record.imagepath;
            *copyAt = QUrl::fromLocalFile(QFileInfo(capture).path() + QLatin1Char('/') + copyName);
            // A row that waited (behind another program's lock, or a move) may outlive its capture:
            // the text of a screenshot that is gone must not become searchable again. Looked at
            // holding the write lock, so a clean-up's prune, which runs after its deletions, either
            // comes after this row and takes it out, or before it and the capture is seen gone.
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            if (!QFileInfo::exists(capture)) {
                log(QStringLiteral("The capture no longer exists, its row is left out: ") + capture);
                return;
            }
            try {
                insertRecord(db, record);
            } catch (const SQLite::Exception& e) {
                // The screenshot has its row already (recognised before its copy could go).
                if ((e.getErrorCode() & 0xff) != SQLITE_CONSTRAINT)
                    throw;
                logError(e);
            }
            transaction.commit();
        },
        [copyUrl, copyAt](StoreWriter::Outcome outcome) {
            // The copy is what recognises the capture again at the next start: it goes only
            // once the row is in.
            if (outcome == StoreWriter::Outcome::committed)
                deleteAfterDone(*copyAt);
            else
                log(QStringLiteral("Row not written, copy kept for the next start: ") + urlText(copyUrl));
        });
}

void SearchManager::deleteAfterDone(const QUrl& copyUrl)
{
    // Only ever a copy: never the capture it was made from.
    if (!isCopyPath(copyUrl.toLocalFile()))
        return;
    QFile copy(copyUrl.toLocalFile());
    if (copy.remove())
        log(QStringLiteral("Deleting after done: ") + urlText(copyUrl));
    else
        log(QStringLiteral("error: ") + copy.errorString());
}

void SearchManager::findTextBoxes(const QUrl& imageUrl, const QString& text, const BoxesCompletion& completion)
{
    // The caller waits for the boxes, so the recognition runs on its thread.
    runBoxRecognition(imageUrl, text, completion);
}

void SearchManager::runBoxRecognition(const QUrl& imageUrl, const QString& text, const BoxesCompletion& completion)
{
    QImageReader reader(imageUrl.toLocalFile());
    const QImage image = reader.read();
    if (image.isNull()) {
        KRLogger::shared().log(QStringLiteral("Error initializing image request handler: ") + reader.errorString());
        return;
    }
    QString error;
    const TextRecognizer::Result result = m_recognizer.recognize(image, recognitionRequest(false), &error);
    handleBoxRecognitionResults(imageUrl, text, completion, result, error);
}

void SearchManager::handleBoxRecognitionResults(const QUrl& imageUrl, const QString& text, const BoxesCompletion& completion,
                                                const TextRecognizer::Result& result, const QString& error)
{
    if (!result) {
        KRLogger::shared().log(QStringLiteral("Error during text recognition: ") + error + QStringLiteral(" forimage: ")
                               + urlText(imageUrl));
        return;
    }
    const QString needle = text.toLower();
    QList<QRectF> boxes;
    for (const TextRecognizer::Line& line : *result) {
        if (line.text.isEmpty())
            continue;
        log(QStringLiteral("candidate: ") + line.text);
        if (!line.text.toLower().contains(needle))
            continue;
        // A line the engine could not place still counts, as an empty box.
        boxes << line.boundingBox.value_or(QRectF(0, 0, 0, 0));
    }
    if (completion)
        completion(boxes);
}

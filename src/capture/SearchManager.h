#pragma once

#include "capture/SearchResult.h"
#include "core/SettingsKey.h"
#include "platform/TextRecognizer.h"

#include <QList>
#include <QMutex>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class StoreConnection;
class StoreWriter;
class TaskQueue;

// The recognised-text index in <data folder>/text.sqlite, with the text recognition that
// fills it and the highlight boxes of a search hit. Each instance has its own connection,
// opened at creation on the data folder of that moment. Every operation is synchronous,
// callable from any thread, and reports failures only to the log.
class SearchManager : public std::enable_shared_from_this<SearchManager> {
public:
    // Uses the shared platform's text recogniser and background queue.
    SearchManager();
    SearchManager(TextRecognizer& recognizer, TaskQueue& backgroundQueue);
    virtual ~SearchManager();
    SearchManager(const SearchManager&) = delete;
    SearchManager& operator=(const SearchManager&) = delete;

    using BoxesCompletion = std::function<void(const QList<QRectF>& boxes)>;

    // Writes the row of the kept screenshot <epoch>.jpeg, also when given the URL of its
    // full-quality copy <epoch>-tempuncompressed.jpeg.
    virtual void addRecord(const QUrl& imageUrl, const QString& text);
    virtual std::optional<SearchResult> getDataOnTimestamp(const QString& timestamp);
    // Newest first; none when the query failed. The text is a LIKE pattern: "%" and "_" keep
    // their meaning, ASCII letters match either case.
    virtual std::optional<QList<SearchResult>> search(const QString& text, std::optional<qint64> limit = std::nullopt);
    // The same hits handed to `visit` one at a time as they are read, so that a search matching
    // most of the history never holds them all; `visit` returns false to stop early. Without
    // `withText` the hits' text is left empty. Runs on a connection of its own, so a long
    // search holds up no other use of this instance. False when the query failed.
    using SearchVisitor = std::function<bool(SearchResult&& hit)>;
    virtual bool searchEach(const QString& text, std::optional<qint64> limit, bool withText, const SearchVisitor& visit);
    // True once the trigram index covers every row and narrows searches.
    bool isSearchAccelerated() const;
    // Recognises the image again and calls `completion` (at most once, before returning) with
    // the boxes of the lines containing `text`, compared without case.
    virtual void findTextBoxes(const QUrl& imageUrl, const QString& text, const BoxesCompletion& completion);
    // Removes every row whose screenshot name is not among `names`; rows without a name stay.
    virtual void deleteRecordsNotIn(const QStringList& names);

    // Recognises a capture's full-quality copy on the background queue, records it and
    // removes the copy whatever the outcome. Returns at once; the work keeps this instance
    // alive when it is owned by a shared_ptr (otherwise the work runs before returning).
    // `source`, when given, is the image the copy was encoded from: read in its place while
    // the copy is still there.
    void performOCR(const QUrl& copyUrl, const QImage& source = QImage());

    // The rows of recognitions go through `writer` from then on: a capture's copy is removed
    // once its row is in, and stays for the next start when the row could not go in.
    void setRecordWriter(std::shared_ptr<StoreWriter> writer) { m_recordWriter = std::move(writer); }
    // For a writer of its own: opens the index at `path` with its table.
    static std::unique_ptr<StoreConnection> openForRecords(const QString& path, QString* error, bool* busy);

    SearchTextAccuracy textSearchAccuracy() const;
    QString textSearchLanguageChosen() const;
    bool hasConnection() const { return m_db != nullptr; }
    // While the data folder moves: lets go of the database, and opens nothing until reopened.
    void closeForMove();
    // Opens the store where the data folder now is (moved or not).
    void reopen();
    int totalToProcess() const { return m_totalToProcess; }
    int processedInSession() const;

    // The table as every copy of the file has it, and its row: the capture's epoch seconds, its
    // path below "screenshots", its hour folder and the text.
    static constexpr const char* kCreateTableSql = "CREATE TABLE \"ocrresults\" ("
                                                   "\"id\" INTEGER PRIMARY KEY NOT NULL, "
                                                   "\"imagetimestamp\" TEXT UNIQUE, "
                                                   "\"imagepath\" TEXT NOT NULL UNIQUE, "
                                                   "\"imagedate\" TEXT NOT NULL, "
                                                   "\"imagetext\" TEXT NOT NULL)";
    static constexpr const char* kInsertSql =
        "INSERT INTO \"ocrresults\" (\"imagetimestamp\", \"imagepath\", \"imagedate\", \"imagetext\") VALUES (?, ?, ?, ?)";

    // "-----\n[fast][auto]\n-----\n": what every stored text begins with.
    static QString header(SearchTextAccuracy accuracy, const QString& language);

private:
    // One row of the index.
    struct Record {
        QString imagetimestamp;
        QString imagepath;
        QString imagedate;
        QString imagetext;
    };
    // The row of the kept screenshot of `imageUrl`; none for a URL that is not valid.
    std::optional<Record> recordFor(const QUrl& imageUrl, const QString& text) const;
    static void insertRecord(StoreConnection& db, const Record& record);
    // Leaves no connection when another program's lock outlasts `busyTimeoutMs` while the
    // file is opened or set up; the next use opens it again.
    void openLocked(int busyTimeoutMs);
    void installAcceleratorLocked();
    // Has the trigram index of a file that held rows before it had one filled, in short
    // batches that let captures write in between.
    void startAcceleratorBuildLocked();
    void reopenWhereTheDataFolderIsLocked();
    // After a failed statement: true when the file was no database and a fresh one is open.
    bool reopenIfDamagedLocked(const std::exception& error);
    TextRecognizer::Request recognitionRequest(bool inBackground) const;
    void runTextRecognition(const QUrl& copyUrl, const QImage& source);
    void handleRecognitionResults(const QUrl& copyUrl, const TextRecognizer::Result& result, const QString& error);
    void runBoxRecognition(const QUrl& imageUrl, const QString& text, const BoxesCompletion& completion);
    void handleBoxRecognitionResults(const QUrl& imageUrl, const QString& text, const BoxesCompletion& completion,
                                     const TextRecognizer::Result& result, const QString& error);
    void writeRecordThenDeleteCopy(const QUrl& copyUrl, const QString& text);
    static void deleteAfterDone(const QUrl& copyUrl);
    // Whether the copy's capture is gone, in which case the copy is removed unread.
    bool dropIfCaptureIsGone(const QUrl& copyUrl);

    TextRecognizer& m_recognizer;
    TaskQueue& m_backgroundQueue;
    // Statements of one connection run one at a time, as the threads using an instance expect.
    mutable QMutex m_dbMutex;
    std::unique_ptr<StoreConnection> m_db;
    std::shared_ptr<StoreWriter> m_recordWriter;
    bool m_closedForMove = false;
    const int m_totalToProcess = 0;
    int m_processedInSession = 0;
};

#pragma once

#include "capture/NotesManager.h"
#include "capture/SearchResult.h"
#include "platform/UpdaterDelegate.h"
#include "timeline/AppColorSource.h"
#include "timeline/ApplicationRun.h"
#include "timeline/Note.h"
#include "timeline/TimeAxis.h"

#include <QDateTime>
#include <QList>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;
class SearchManager;
class UsageManager;

using OptionalVersion = std::optional<QString>;
using OptionalSearchResults = std::optional<QList<SearchResult>>;

// The model of the one day the main window shows: its screenshots in time order with their
// labels, the application in front at each, the coloured application runs and the time axis the
// timeline draws, the day's notes, the selection, the search panel's state and an update the
// updater found. Main thread only; views observe the change signals.
//
// `selectedImageIndex` is the views' to move: loads and appends leave it alone, so it may be -1
// or lie past the end of `imagePaths`; `selectedImagePath` is the checked way to read it.
class ViewModel : public QObject, public UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(QStringList imagePaths READ imagePaths NOTIFY imagePathsChanged)
    Q_PROPERTY(QStringList timestampsHHMM READ timestampsHHMM NOTIFY timestampsHHMMChanged)
    Q_PROPERTY(QList<qint64> timestamps READ timestamps NOTIFY timestampsChanged)
    Q_PROPERTY(NameHash namehash READ namehash NOTIFY namehashChanged)
    Q_PROPERTY(QList<Note> notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(QList<double> timestampsForTimeDisplay READ timestampsForTimeDisplay NOTIFY timestampsForTimeDisplayChanged)
    Q_PROPERTY(double timelineStartTimestamp READ timelineStartTimestamp NOTIFY timelineStartTimestampChanged)
    Q_PROPERTY(double timelineEndTimestamp READ timelineEndTimestamp NOTIFY timelineEndTimestampChanged)
    Q_PROPERTY(QList<ApplicationRun> boxpairs READ boxpairs NOTIFY boxpairsChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(int selectedImageIndex READ selectedImageIndex WRITE setSelectedImageIndex NOTIFY selectedImageIndexChanged)
    Q_PROPERTY(OptionalVersion versionForUpdateAvailable READ versionForUpdateAvailable NOTIFY versionForUpdateAvailableChanged)
    Q_PROPERTY(bool notesOnTimelineEnabled READ notesOnTimelineEnabled NOTIFY notesOnTimelineEnabledChanged)
    Q_PROPERTY(bool betaChannelUpdatesEnabled READ betaChannelUpdatesEnabled NOTIFY betaChannelUpdatesEnabledChanged)
    Q_PROPERTY(OptionalSearchResults searchResults READ searchResults WRITE setSearchResults NOTIFY searchResultsChanged)

public:
    static inline const QString kBetaChannel = QStringLiteral("beta");

    // The stores are the application's and must outlive the model. Makes its own text index.
    ViewModel(UsageManager& usageManager, NotesManager& notesManager, QObject* parent = nullptr);
    ~ViewModel() override;
    // At the end of the process: drops the day reads that have not started and waits until
    // `deadline` for the one under way; true once none runs.
    bool endReads(QDeadlineTimer deadline);

    QStringList imagePaths() const { return m_imagePaths; }
    QStringList timestampsHHMM() const { return m_timestampsHHMM; }
    QList<qint64> timestamps() const { return m_timestamps; }
    NameHash namehash() const { return m_namehash; }
    QList<Note> notes() const { return m_notes; }
    QList<double> timestampsForTimeDisplay() const { return m_timestampsForTimeDisplay; }
    double timelineStartTimestamp() const { return m_timelineStartTimestamp; }
    double timelineEndTimestamp() const { return m_timelineEndTimestamp; }
    QList<ApplicationRun> boxpairs() const { return m_boxpairs; }
    QDateTime selectedDate() const { return m_selectedDate; }
    int selectedImageIndex() const { return m_selectedImageIndex; }
    OptionalVersion versionForUpdateAvailable() const { return m_versionForUpdateAvailable; }
    bool notesOnTimelineEnabled() const;
    bool betaChannelUpdatesEnabled() const;
    OptionalSearchResults searchResults() const { return m_searchResults; }

    UsageManager& usageManager() const { return m_usageManager; }
    NotesManager& notesManager() const { return m_notesManager; }
    SearchManager& sm() const { return *m_sm; }
    // For work on other threads that may outlive this model.
    std::shared_ptr<SearchManager> sharedSearchManager() const { return m_sm; }

    void setNotes(const QList<Note>& notes);
    // Only the calendar day (current time zone) matters to a load.
    void setSelectedDate(const QDateTime& date)
    {
        if (date == m_selectedDate)
            return;
        m_selectedDate = date;
        emit selectedDateChanged();
    }
    void setSelectedImageIndex(int index);
    void setSearchResults(const OptionalSearchResults& results);

    // The index of the newest of `count` screenshots; 0 when there are none.
    static int newestIndex(int count) { return count < 2 ? 0 : count - 1; }
    // The selected screenshot's path; none while the index lies outside the list.
    std::optional<QString> selectedImagePath() const;

    // Where the runs' colours come from (by default the installed applications' icon colours).
    void setColorSource(AppColorSource source);

    // Rebuilds the day of `selectedDate` from its folder and the stores, on the calling thread:
    // the window's own reloads read in the background (below), since the usage look-up can take
    // seconds. The flag only shows in the log.
    void loadAndSortImages(bool forceSingleDay);
    // What a background load does once its day has been read.
    struct LoadFollowUp {
        // Places the selection from the day's count of screenshots before the new day is
        // announced (without announcing it: `done` does that), so that nothing shows, or
        // decodes, the screenshot selected before on the way.
        std::function<int(int count)> selectionFor;
        // Runs, here, once the day is in place.
        std::function<void()> done;
        // When given, keeps the read going when it is dropped and runs in place of `done`, with
        // the count of screenshots of the day that was read, which is not shown.
        std::function<void(int count)> dropped;
    };
    // The same load with the folder walk and the usage look-up on a worker: the model keeps what
    // it shows until the day has been read, then changes as loadAndSortImages would and runs the
    // follow-up, here. A later load of another day, or another shown day, drops the read. A later
    // background load of the same day takes the dropped one's follow-up along: it reads what that
    // one would have, and later, so its day lands with both follow-ups run in the order they were
    // asked for (its own selection, when it has one, placed last).
    void loadAndSortImagesInBackground(bool forceSingleDay, LoadFollowUp followUp = {});
    // Whether a load started in the background has not been filled in yet.
    bool isLoadingInBackground() const { return m_backgroundLoad.has_value(); }
    // Adds a screenshot the capture engine has just saved, extending or starting a run.
    void appendImage(const QString& path, qint64 timestamp, const std::optional<QString>& identifier);
    // Removes the selected screenshot's file (nothing when no screenshot is selected). The
    // caller reloads. True when the file was removed, or its removal is kept for the end of a
    // move (holdDeletes).
    bool deleteSelectedImage();
    // Removes the file at `path`, where the data folder is now. The caller reloads. True when
    // the file was removed, or its removal is kept for the end of a move.
    bool deleteImageFile(const QString& path);

    // Takes the stored note off the shown notes at once and removes its row off this thread,
    // in line with the notes added from the window: while the data folder moves the row's
    // delete waits for the move's end and is done in the folder then in use. Until the delete
    // has ended the note stays out of every day read. `removed` runs once it has ended.
    void deleteNote(qint64 noteId, std::function<void()> removed);

    // While the data folder moves, a screenshot's file is neither removed from the folder being
    // copied (the copy may have it already, or find it gone and fail) nor left to come back:
    // the delete is kept, the screenshot stays out of every day read, and its file is removed
    // wherever the data folder is once the move has ended (releaseDeletes).
    void holdDeletes();
    // Once the move has ended, whatever its outcome: the kept deletes are done in the folder in
    // use, off this thread and before any day read asked for after this.
    void releaseDeletes();
    // At the end of the process. `folderSettled`: nothing moves the data folder any more, so
    // the kept deletes are done now, on this thread; otherwise they are logged as not done.
    void endHeldDeletes(bool folderSettled);
    bool isHoldingDeletes() const { return m_holdingDeletes; }

    // A path of the shown list where the data folder is now: the list may have been read from
    // the folder a move has since left.
    QString pathInFolderInUse(const QString& path) const;
    QStringList imagePathsInFolderInUse() const;
    // Takes a screenshot whose file was removed off the shown list at once, so that the day
    // shows without it while the caller's reload is read; the runs follow with the reload.
    void forgetImage(const QString& path);
    // Entries of the day's folder (hour folders, hidden entries included); 0 when it cannot
    // be listed.
    int dayFolderImageCount(const QDateTime& date) const;

    // Appends the day's kept image files below `folder`: depth first, each folder's entries in
    // name order, without the capture's temporary full-quality copies.
    void collectImages(const QString& folder, QStringList& paths) const;
    QStringList timeLabels(const QStringList& paths) const;
    // "HH:mm" of the epoch seconds the file name gives.
    QString timeLabel(const QString& path) const;
    // The epoch seconds the file name gives ("<seconds>.jpeg"), 0 for any other name.
    qint64 imageTimestamp(const QString& path) const;

    // The shots that place on the time axis and in runs: those whose name gives a moment within
    // kAxisMarginSeconds of the shown day (after 1970 began). A name giving 0, or a number of too
    // many digits, would otherwise stretch the axis over decades (hundreds of thousands of ticks
    // or more) or overflow its end. The margin keeps shots taken in another time zone, whose day
    // folder follows the clock of where they were taken.
    static QList<qint64> axisTimestamps(const QList<qint64>& timestamps, const QDateTime& shownDay);
    static constexpr qint64 kAxisMarginSeconds = 2 * 86400;

    // UpdaterDelegate
    QSet<QString> allowedChannels() override;
    void didFindValidUpdate(const QString& versionText) override;
    void didNotFindUpdate(const QString& errorDescription) override;
    void handleNoUpdateFound(const QString& errorDescription);

signals:
    void imagePathsChanged();
    void timestampsHHMMChanged();
    void timestampsChanged();
    void namehashChanged();
    void notesChanged();
    void timestampsForTimeDisplayChanged();
    void timelineStartTimestampChanged();
    void timelineEndTimestampChanged();
    void boxpairsChanged();
    void selectedImageIndexChanged();
    // Only a write of another moment announces itself.
    void selectedDateChanged();
    void versionForUpdateAvailableChanged();
    void notesOnTimelineEnabledChanged();
    void betaChannelUpdatesEnabledChanged();
    void searchResultsChanged();
    // A day's screenshots, runs and notes are in place, however they were read.
    void dayLoaded();

private:
    struct DayRead;
    struct BackgroundLoad {
        quint64 generation = 0;
        bool forceSingleDay = false;
        LoadFollowUp followUp;
        // Captures appended meanwhile, which the read may have missed.
        QList<std::pair<QString, qint64>> appended;
        // The day shown when the load was asked for: what a dropped load still reads.
        QDateTime requestedDate;
    };
    // Keeps a load that is being dropped when it has to be told the day's count.
    void dropBackgroundLoad();
    std::vector<BackgroundLoad>::iterator droppedLoad(quint64 generation);

    // Reads the notes too when given their store. `withheld`: screenshots whose delete is kept
    // (keyOf), left out.
    static DayRead readDay(const QDateTime& selectedDate, bool forceSingleDay, UsageManager& usageManager, NotesManager* notesManager,
                           const QSet<QString>& withheld);
    // How a screenshot is known whichever data folder holds it: its path below the screenshots
    // folder the shown list was read from, or the whole path for one outside it.
    QString keyOf(const QString& path) const;
    void applyDay(DayRead read);
    void startBackgroundRead();
    // Shows the day a background read of load `generation` brought, when it is still wanted.
    void landBackgroundRead(quint64 generation, DayRead read);
    void setVersionForUpdateAvailable(const OptionalVersion& version);
    // Empties the notes and reads those of the shown day's axis (`placed`: its shots that place
    // on the axis) off this thread; they are shown when they arrive, unless the setting went off
    // or a day was applied meanwhile.
    void readNotesInBackground(const QList<qint64>& placed);
    static QList<NotesManager::NoteResult> notesOfAxis(NotesManager& notesManager, const QList<qint64>& placed, const TimeAxis& axis);
    // Empties the notes, then shows `rows` (announcing each change).
    void showNotes(const QList<NotesManager::NoteResult>& rows);
    void assignAxis(const TimeAxis& axis);
    void assignBoxpairs(const QList<ApplicationRun>& runs);
    bool removeFile(const QString& path, bool logPathAfterRemoval);
    // Removes the screenshot now, or keeps its delete while the folder moves.
    bool deleteShot(const QString& path, bool logPathAfterRemoval);
    // Removes the kept deletes' files where the data folder is now; any thread.
    static void removeKept(const QStringList& keys);

    QStringList m_imagePaths;
    QStringList m_timestampsHHMM;
    QList<qint64> m_timestamps;
    NameHash m_namehash;
    QList<Note> m_notes;
    QList<double> m_timestampsForTimeDisplay;
    double m_timelineStartTimestamp = 0;
    double m_timelineEndTimestamp = 0;
    QList<ApplicationRun> m_boxpairs;
    QDateTime m_selectedDate;
    int m_selectedImageIndex = 0;
    UsageManager& m_usageManager;
    NotesManager& m_notesManager;
    OptionalVersion m_versionForUpdateAvailable;
    std::shared_ptr<SearchManager> m_sm;
    OptionalSearchResults m_searchResults;
    AppColorSource m_colorOf;
    quint64 m_loadGeneration = 0;
    std::optional<BackgroundLoad> m_backgroundLoad;
    std::vector<BackgroundLoad> m_droppedLoads;
    QThreadPool* m_readPool;
    // The screenshots folder the shown list was read from.
    QString m_listedFrom;
    bool m_holdingDeletes = false;
    // The kept deletes (keyOf) whose files are not removed yet.
    QSet<QString> m_withheld;
    // The notes whose row's delete has not ended yet.
    QSet<qint64> m_notesBeingDeleted;
    // Bumped by each day applied and each notes read begun: a notes read lands only while it
    // is the latest word on the shown day's notes.
    quint64 m_notesGeneration = 0;
};

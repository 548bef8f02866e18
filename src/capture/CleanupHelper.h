#pragma once

#include "capture/CleanupGate.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ScreenshotManager;
class Settings;

// Removes whole day folders of old screenshots (pausing capture meanwhile) and the text-index
// rows of images that are gone, and sums up what the history holds per day and resolution.
// Runs on the caller's thread (the main thread); only the resume of capture comes later.
// Walks never follow a symbolic link: nothing outside the screenshots tree is read or deleted.
class CleanupHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCleaning READ isCleaning NOTIFY isCleaningChanged)
public:
    static constexpr int kResumeDelayMs = 5000;
    // The age used while none is stored.
    static constexpr int kDefaultIntervalDays = 7;

    struct Options {
        int resumeDelayMs = kResumeDelayMs;
        // The present moment for the age of day folders; the system clock when empty.
        std::function<QDateTime()> now;
    };

    explicit CleanupHelper(QObject* parent = nullptr);
    explicit CleanupHelper(Options options, QObject* parent = nullptr);

    bool isCleaning() const { return m_isCleaning; }

    // Deletes the day folders at least `days` old, prunes the text index and returns; when
    // something was deleted, capture resumes resumeDelayMs later and then `completion` runs.
    // While the data folder is being moved it does nothing (see CleanupGate).
    void cleanUp(ScreenshotManager& engine, int days, std::function<void()> completion);

    // The same steps with the walks and removals on a worker thread, so the caller's thread
    // never waits on the disk. Recording stops before the first removal and resumes, and
    // `completion` runs, on the engine's thread. Call from the engine's thread.
    void cleanUpInBackground(ScreenshotManager& engine, int days, std::function<void()> completion);
    // Per day (newest first) and resolution (text order): counts, bytes and averages.
    QStringList storageSummaryLines() const;

    static QString formatBytes(qint64 bytes);

    // The clean-up age the settings hold, the default while none is stored. The file may be
    // edited by hand: an age beyond what a day count holds is narrowed to the largest one (a
    // larger age can only keep more); one below a day, or no whole number, gives none, and
    // nothing is deleted by age, so it never turns into "every day is old".
    static std::optional<int> intervalDays(const Settings& settings);
    // Whether the stored age is a whole number (or none is stored), as the storage tab tells
    // a typed age that is not one apart from an age below a day.
    static bool intervalIsWholeNumber(const Settings& settings);
    // The same age, with one log line when it is none.
    static std::optional<int> storedIntervalDays(const Settings& settings);

    // Absolute paths of the day folders ("<screenshots>/yyyy/MM/dd") at least `days` old.
    // A folder dated later than today (the clock was set back) is never old, and today's only
    // for 0 days: deleting all history, which the person confirmed.
    QStringList findOldDayFolders(int days, const QString& screenshotsPath) const;
    // Whole days from the start of that day ("yyyy/MM/dd") to now; none when it is no day.
    std::optional<qint64> parseDayFolderDate(const QString& dayText) const;
    // Every JPEG below the screenshots folder; none when some folder could not be listed.
    virtual std::optional<QStringList> listScreenshotFiles() const;
    void pruneOCRIndex() const;

signals:
    void isCleaningChanged(bool isCleaning);

private:
    static void logOldPaths(int days, const QStringList& oldPaths);
    void beginCleaning(ScreenshotManager& engine);
    void removeDayFolders(const QString& screenshots, const QStringList& oldPaths) const;
    // None, after one log line, while the engine's data folder is being moved.
    static CleanupGate::Admission admit(ScreenshotManager& engine);
    // Capture resumes `resumeDelayMs` later, and `self`, when it is still there, stops showing
    // the clean-up. The admission is let go of once capture has resumed and `completion` has run.
    static void scheduleResume(QPointer<CleanupHelper> self, ScreenshotManager& engine, int resumeDelayMs,
                               std::function<void()> completion, CleanupGate::Admission admission);
    void setIsCleaning(bool cleaning);
    QDateTime now() const;

    Options m_options;
    bool m_isCleaning = false;
};

#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class CleanupHelper;
class DataFolderMove;
class DataFolderMoveView;
class OptionsView;
class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;
class ScreenshotManager;
class Settings;

// Where the history lives, clean-up at launch and by age, the space used, deleting
// everything, and a summary per day and resolution. Every walk of the history runs off the
// UI thread; its results are dropped when a newer walk has started.
class StorageSettingsView : public QWidget {
    Q_OBJECT
public:
    StorageSettingsView(Settings& settings, ScreenshotManager& engine, CleanupHelper& cleanUpHelper, QWidget* parent = nullptr);

    // The move the change-location link starts. While it is not idle its view stands in place
    // of the rows, and nothing here deletes anything.
    // `quitApp`: the application's quit, for the move's "Quit & Relaunch".
    void setDataFolderMove(DataFolderMove* move, std::function<void()> quitApp = {});
    DataFolderMoveView* moveView() const { return m_moveView; }
    QWidget* rows() const { return m_rows; }

    static const QList<qint64>& intervalOptionsStorageDays();
    static inline const QString kCalculating = QStringLiteral("calculating..");

    QString curSize() const { return m_curSize; }
    bool showsSummary() const { return m_showsSummary; }
    // The space used, and the summary while it shows.
    void updateStorageSize();
    void deleteOlderThanNow();
    void showDeleteAllAlert();
    void deleteAllHistory();
    void toggleStorageSummary();

    QLabel* locationLabel() const { return m_location; }
    QPushButton* deleteOlderButton() const { return m_deleteOlder; }
    QPushButton* deleteAllButton() const { return m_deleteAll; }
    QListWidget* summaryList() const { return m_summary; }
    QMessageBox* deleteAllAlert() const { return m_alert; }

signals:
    void sizeShown();
    void summaryShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setCurSize(const QString& text);
    void loadSummary();
    // Deletes the days at least `days` old off the UI thread; the size shown follows.
    void cleanUpOlderThan(int days);
    void followMoveState();
    // True, after a log line, while a move is under way.
    bool refusedDuringMove(const char* action) const;

    Settings& m_settings;
    ScreenshotManager& m_engine;
    CleanupHelper& m_cleanUpHelper;
    DataFolderMove* m_move = nullptr;
    DataFolderMoveView* m_moveView = nullptr;
    QWidget* m_rows;
    QString m_curSize = kCalculating;
    bool m_showsSummary = false;
    int m_sizeRequest = 0;
    int m_summaryRequest = 0;
    QLabel* m_location;
    QLabel* m_sizeOlder;
    QLabel* m_sizeAll;
    QPushButton* m_deleteOlder;
    // The age the delete-older button names and deletes by; none while it is disabled.
    std::optional<int> m_deleteOlderDays;
    QPushButton* m_deleteAll;
    QListWidget* m_summary;
    QMessageBox* m_alert = nullptr;
};

#pragma once

#include <QWidget>

#include <functional>

class CleanupHelper;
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
    StorageSettingsView(Settings& settings, ScreenshotManager& engine, CleanupHelper& cleanUpHelper,
                        std::function<void()> moveDataFolder, QWidget* parent = nullptr);

    static const QList<qint64>& intervalOptionsStorageDays();
    static inline const QString kCalculating = QStringLiteral("calculating..");

    QString curSize() const { return m_curSize; }
    bool showsSummary() const { return m_showsSummary; }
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

    Settings& m_settings;
    ScreenshotManager& m_engine;
    CleanupHelper& m_cleanUpHelper;
    std::function<void()> m_moveDataFolder;
    QString m_curSize = kCalculating;
    bool m_showsSummary = false;
    int m_sizeRequest = 0;
    int m_summaryRequest = 0;
    QLabel* m_location;
    QLabel* m_sizeOlder;
    QLabel* m_sizeAll;
    QPushButton* m_deleteOlder;
    QPushButton* m_deleteAll;
    QListWidget* m_summary;
    QMessageBox* m_alert = nullptr;
};

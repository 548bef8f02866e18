#pragma once

#include "app/DataFolderMove.h"

#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The move's views, one per state: checking, confirmation, progress, failure and success, and
// the "Cannot Move Data" alert after a failed check. The storage tab shows it in place of its
// rows while the move is not idle. It reads the move and calls its operations; it changes no
// state itself.
class DataFolderMoveView : public QWidget {
    Q_OBJECT
public:
    // `quitApp`: the application's own quit, which "Quit & Relaunch" takes (a plain event-loop
    // quit when none is given).
    explicit DataFolderMoveView(DataFolderMove& move, std::function<void()> quitApp = {}, QWidget* parent = nullptr);

    // Asks for the destination folder and starts the checks.
    void chooseNewLocation();

    DataFolderMove& move() { return m_move; }
    // The path as the progress view shows it: "…/" and the last three pieces.
    static QString shortenPath(const QString& path);
    static QString countsText(qint64 completed, qint64 total);
    // The progress view's "… of … files".
    QLabel* countsLabel() const { return m_count; }

    // Ends this process through `quitApp` and starts it again once it has ended.
    static void relaunchApp(const std::function<void()>& quitApp);

private:
    void refresh();
    void showPreflightAlert();
    QWidget* checkingPage();
    QWidget* confirmationPage();
    QWidget* progressPage();
    QWidget* failedPage();
    QWidget* succeededPage();
    // Cancel, then the button that starts the move on the chosen destination.
    QPushButton* addCancelAndStartRow(QVBoxLayout* layout, const QString& cancelTitle, const QString& startTitle);

    DataFolderMove& m_move;
    std::function<void()> m_quitApp;
    QStackedWidget* m_pages;
    QWidget *m_checking, *m_confirmation, *m_progress, *m_failed, *m_succeeded;
    static constexpr int kProgressWidth = 340;
    static constexpr int kTextWidth = 360;
    static constexpr int kLargeSymbolPx = 34;

    QLabel *m_from, *m_to, *m_size, *m_replaces;
    QFrame* m_removable;
    QWidget* m_counts;
    QLabel *m_count, *m_percent, *m_currentFile;
    QProgressBar* m_bar;
    QLabel* m_failure;
    bool m_alertShown = false;
};

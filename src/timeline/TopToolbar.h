#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class ActionButton;
class QLabel;
class QPushButton;
class ViewModel;

// The top toolbar, right-aligned: the date debug block (while "showTimeDebugInfo" is on), the
// update notice (while an update is known) and the search button.
class TopToolbar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // The main view's own selected date, for the debug block.
        std::function<QDateTime()> viewSelectedDate;
        // Asks the updater to check with its own interface.
        std::function<void()> checkForUpdates;
        std::function<void()> openSearch;
    };

    TopToolbar(ViewModel& model, Actions actions, QWidget* parent = nullptr);

    // The debug block's four values, top to bottom; empty while the block is off.
    QStringList debugValues() const;
    QWidget* debugBlock() const { return m_debug; }
    QPushButton* updateNotice() const { return m_update; }
    ActionButton* searchButton() const { return m_search; }

    // A date as the debug block writes it: its time in UTC with the offset.
    static QString dateDescription(const QDateTime& date);

public slots:
    void refreshDebugInfo();

private:
    void refreshUpdateNotice();

    ViewModel& m_model;
    Actions m_actions;
    QWidget* m_debug;
    QList<QLabel*> m_debugValues;
    QPushButton* m_update;
    ActionButton* m_search;
};

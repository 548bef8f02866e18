#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class ViewModel;

// Diagnostics about the selected screenshot, shown above it while "showDebugInfo" is on: the
// dates, the selection, the file, its moment, the application recorded for it and the text
// recognised in it. The two database look-ups run off the UI thread; an answer for a
// selection that has moved on is dropped.
class ScreenshotDebugPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotDebugPanel(ViewModel& model, QWidget* parent = nullptr);
    ~ScreenshotDebugPanel() override;

    // Rebuilds the panel for the model's selection; `shownDate` is the main view's own date.
    void refresh(const QDateTime& shownDate);

    // The texts of the left and right columns as they are shown now (tests read them).
    QStringList leftLines() const;
    QStringList rightLines() const;

signals:
    // The look-ups of the last refresh have arrived.
    void lookUpsFinished();

private:
    struct LookUps;
    void applyLookUps(const LookUps& result);
    void setLines(QVBoxLayout* column, const QStringList& lines);

    ViewModel& m_model;
    QVBoxLayout* m_left;
    QVBoxLayout* m_right;
    QLabel* m_usageIcon = nullptr;
    quint64 m_generation = 0;
    QStringList m_fixedLeftLines;
    QStringList m_leftLines;
    QStringList m_rightLines;
};

#pragma once

#include <QWidget>
#include <optional>

class QLabel;

// A row's title over an optional grey second line; both are string-table keys.
class SettingLabelColumn : public QWidget {
    Q_OBJECT
public:
    SettingLabelColumn(const QString& labelKey, const std::optional<QString>& subLabelKey, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }
    // Null without a second line.
    QLabel* subLabel() const { return m_subLabel; }

private:
    QLabel* m_label;
    QLabel* m_subLabel = nullptr;
};

#pragma once

#include "ui/ValueBinding.h"

#include <QVariant>
#include <QWidget>
#include <optional>

class QComboBox;
class QStackedWidget;
class SettingLabelColumn;

// A labelled pop-up menu over a list of values. The entry equal to the bound value shows as
// chosen; a value outside the list shows no entry and is left as it is until one is picked.
class OptionsView : public QWidget {
    Q_OBJECT
public:
    OptionsView(const QString& labelKey, QList<QVariant> options, QStringList optionsTitles, ValueBinding<QVariant> selection,
                std::function<void()> onChange, QWidget* parent = nullptr);
    // The same with a grey second line under the label.
    OptionsView(const QString& labelKey, const std::optional<QString>& subLabelKey, QList<QVariant> options,
                QStringList optionsTitles, ValueBinding<QVariant> selection, std::function<void()> onChange,
                QWidget* parent = nullptr);

    // The title at the position when given, else the value's plain form (0.5 -> "0.5", 1.0 -> "1.0").
    static QString optionTitle(const QList<QVariant>& options, const QStringList& titles, qsizetype index);
    static QString plainText(const QVariant& value);
    // Numbers compare by value whatever their stored type.
    static bool sameValue(const QVariant& a, const QVariant& b);

    // Offers other entries, keeping the bound value.
    void setOptions(QList<QVariant> options, QStringList optionsTitles = {});
    // A menu exactly this wide instead of one sized to its titles.
    void setMenuWidth(int width);
    // Shows `placeholder` (owned by the row) in the menu's place while asked to.
    void setPlaceholder(QWidget* placeholder);
    void setShowsPlaceholder(bool shows);
    bool showsMenu() const;
    QComboBox* menu() const { return m_menu; }
    SettingLabelColumn* labels() const { return m_labels; }
    QList<QVariant> options() const { return m_options; }

private:
    int indexOfSelection() const;
    void refresh();

    QList<QVariant> m_options;
    ValueBinding<QVariant> m_selection;
    std::function<void()> m_onChange;
    QVariant m_shownValue;
    SettingLabelColumn* m_labels;
    QComboBox* m_menu;
    QStackedWidget* m_menuArea;
    QWidget* m_placeholder = nullptr;
};

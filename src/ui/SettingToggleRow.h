#pragma once

#include "ui/ValueBinding.h"

#include <QWidget>
#include <optional>

class SettingLabelColumn;
class SwitchToggle;

// A labelled switch, with an optional grey line under the label; it can be shown but locked.
class SettingToggleRow : public QWidget {
    Q_OBJECT
public:
    SettingToggleRow(const QString& labelKey, const std::optional<QString>& subLabelKey, std::optional<bool> forceDisabled,
                     ValueBinding<bool> binding, QWidget* parent = nullptr);
    SwitchToggle* toggle() const { return m_toggle; }
    SettingLabelColumn* labels() const { return m_labels; }

private:
    void refresh();

    ValueBinding<bool> m_binding;
    SettingLabelColumn* m_labels;
    SwitchToggle* m_toggle;
};

// A labelled switch on one line.
class ToggleView : public SettingToggleRow {
    Q_OBJECT
public:
    ToggleView(const QString& labelKey, ValueBinding<bool> binding, QWidget* parent = nullptr)
        : SettingToggleRow(labelKey, std::nullopt, std::nullopt, std::move(binding), parent)
    {
    }
};

/*
 * Lays out a label column and a switch on one row, and keeps the switch showing the bound value.
 * It reads the value at construction, after each click, and whenever the binding reports a change.
 */
#include "ui/SettingToggleRow.h"

#include "ui/SettingLabelColumn.h"
#include "ui/SwitchToggle.h"

#include <QHBoxLayout>

SettingToggleRow::SettingToggleRow(const QString& labelKey, const std::optional<QString>& subLabelKey,
                                   std::optional<bool> forceDisabled, ValueBinding<bool> binding, QWidget* parent)
    : QWidget(parent)
    , m_binding(std::move(binding))
    , m_labels(new SettingLabelColumn(labelKey, subLabelKey, this))
    , m_toggle(new SwitchToggle(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_labels, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // Only an explicit true locks the switch; no value or false leaves it usable.
    m_toggle->setEnabled(!forceDisabled.value_or(false));
    refresh();
    connect(m_toggle, &SwitchToggle::clicked, this, [this](bool on) {
        m_binding.set(on);
        // The value may have been refused (a login item that cannot be written): show what holds.
        refresh();
    });
    if (m_binding.observe)
        m_binding.observe(this, [this] { refresh(); });
}

void SettingToggleRow::refresh()
{
    // Putting the stored value on the switch must not look like a user's change, so the switch's
    // signals are held back meanwhile.
    const QSignalBlocker block(m_toggle);
    m_toggle->setChecked(m_binding.get());
}

/*
 * Builds a settings row's label column with no margins and 2 pixels of spacing. It holds a
 * plain-text title and, only when a second key is given, a plain-text line beneath it in the
 * palette's placeholder colour. Both texts come from the string table.
 */
#include "ui/SettingLabelColumn.h"

#include "ui/Strings.h"

#include <QLabel>
#include <QVBoxLayout>

SettingLabelColumn::SettingLabelColumn(const QString& labelKey, const std::optional<QString>& subLabelKey, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(Strings::text(labelKey), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_label->setTextFormat(Qt::PlainText);
    column->addWidget(m_label);
    if (subLabelKey) {
        m_subLabel = new QLabel(Strings::text(*subLabelKey), this);
        m_subLabel->setTextFormat(Qt::PlainText);
        m_subLabel->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(m_subLabel);
    }
}

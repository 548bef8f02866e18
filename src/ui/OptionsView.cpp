/*
 * Builds a settings row with a label column, a stretch, and a stacked area that holds the combo
 * box and, optionally, a placeholder. A pick from the menu is written to the binding and then
 * passed to refresh(). The binding's observer, when present, also ends in refresh(). refresh()
 * re-selects the matching entry with signals blocked. It calls onChange only when the bound value
 * differs from m_shownValue. sameValue is the only equality used for matching and for change
 * detection.
 */
#include "ui/OptionsView.h"

#include "ui/SettingLabelColumn.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QStackedWidget>

#include <cmath>

namespace {
// Only these six types count as numbers; any other type, such as a short or a char, is compared
// strictly by type and value.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}
}

// Delegates to the full constructor with no sub-label.
OptionsView::OptionsView(const QString& labelKey, QList<QVariant> options, QStringList optionsTitles,
                         ValueBinding<QVariant> selection, std::function<void()> onChange, QWidget* parent)
    : OptionsView(labelKey, std::nullopt, std::move(options), std::move(optionsTitles), std::move(selection),
                  std::move(onChange), parent)
{
}

OptionsView::OptionsView(const QString& labelKey, const std::optional<QString>& subLabelKey, QList<QVariant> options,
                         QStringList optionsTitles, ValueBinding<QVariant> selection, std::function<void()> onChange,
                         QWidget* parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
    , m_onChange(std::move(onChange))
    , m_labels(new SettingLabelColumn(labelKey, subLabelKey, this))
    , m_menu(new QComboBox(this))
    , m_menuArea(new QStackedWidget(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_labels, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_menuArea->addWidget(m_menu);
    m_menuArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_menuArea, 0, Qt::AlignVCenter);
    // The menu is as wide as its widest title until setMenuWidth is called.
    m_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Filling the menu before m_shownValue is set and before the connection is made means
    // construction never calls onChange.
    setOptions(std::move(options), std::move(optionsTitles));
    // m_shownValue starts at the bound value, so the first refresh reports only a real change.
    m_shownValue = m_selection.get();
    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_options.size())
            return;
        // Picking the entry already chosen is no change.
        if (sameValue(m_selection.get(), m_options[index]))
            return;
        // When the binding also observes, refresh may run twice. The second run sees the same
        // value in m_shownValue and stops, so onChange fires once.
        m_selection.set(m_options[index]);
        refresh();
    });
    // Without an observer, changes made elsewhere show in the menu only after the next pick.
    if (m_selection.observe)
        m_selection.observe(this, [this] { refresh(); });
}

// Examples: Double 1.0 gives "1.0", 2.5 gives "2.5", and 1e20 gives "1e+20" (past the 1e15 limit).
// Int 3 gives "3" through toString.
QString OptionsView::plainText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // A whole real keeps its decimal point, as "1.0".
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(d, 'f', 1);
        return QString::number(d);
    }
    return value.toString();
}

QString OptionsView::optionTitle(const QList<QVariant>& options, const QStringList& titles, qsizetype index)
{
    // Titles may be fewer than options; missing titles fall back to the value. An index past the
    // options yields an empty QVariant, and so an empty string.
    if (index < titles.size())
        return titles[index];
    return plainText(options.value(index));
}

bool OptionsView::sameValue(const QVariant& a, const QVariant& b)
{
    // Int 1 and Double 1.0 compare equal here because both become doubles.
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    // Non-numbers must share a type: QString "1" and Int 1 differ.
    return a.typeId() == b.typeId() && a == b;
}

void OptionsView::setOptions(QList<QVariant> options, QStringList optionsTitles)
{
    m_options = std::move(options);
    // Signals stay blocked while the menu is cleared and refilled.
    const QSignalBlocker block(m_menu);
    m_menu->clear();
    for (qsizetype i = 0; i < m_options.size(); ++i)
        m_menu->addItem(optionTitle(m_options, optionsTitles, i), m_options[i]);
    // The index is -1 when the bound value is not in the list: no entry is shown, and the binding
    // is left unchanged.
    m_menu->setCurrentIndex(indexOfSelection());
}

int OptionsView::indexOfSelection() const
{
    const QVariant current = m_selection.get();
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        // Among duplicate values, the first matching option is chosen.
        if (sameValue(m_options[i], current))
            return int(i);
    }
    return -1;
}

void OptionsView::setPlaceholder(QWidget* placeholder)
{
    // The placeholder joins the stack beside the menu. Until one is set, setShowsPlaceholder keeps
    // the menu showing.
    m_placeholder = placeholder;
    m_menuArea->addWidget(placeholder);
}

void OptionsView::setShowsPlaceholder(bool shows)
{
    m_menuArea->setCurrentWidget(shows && m_placeholder ? m_placeholder : m_menu);
}

bool OptionsView::showsMenu() const
{
    return m_menuArea->currentWidget() == m_menu;
}

void OptionsView::setMenuWidth(int width)
{
    // Sizing to contents is turned off first, so the fixed width is what the menu keeps.
    m_menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_menu->setFixedWidth(width);
}

void OptionsView::refresh()
{
    const QVariant current = m_selection.get();
    {
        const QSignalBlocker block(m_menu);
        // The shown entry is re-synced even when the value has not changed.
        m_menu->setCurrentIndex(indexOfSelection());
    }
    if (sameValue(current, m_shownValue))
        return;
    m_shownValue = current;
    if (m_onChange)
        m_onChange();
}

/*
 * Builds the right-aligned top toolbar row: a black debug block, an update notice and a search
 * button, all fed from the view model. The debug block's four values come partly from the caller's
 * `viewSelectedDate` callback and partly from the model. They are refreshed whenever the
 * selection, timestamps or selected date change. Both refresh slots also run once when first set
 * up, so the widgets start in the right state.
 */
#include "timeline/TopToolbar.h"

#include "capture/Tracker.h"
#include "timeline/ViewModel.h"
#include "ui/ActionButton.h"
#include "ui/SettingsBinding.h"
#include "ui/Strings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
// Plain text keeps a value's markup-like characters from being taken as rich text. The white text
// colour is what makes the label readable on the debug block's black background.
QLabel* whiteText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}
}

TopToolbar::TopToolbar(ViewModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    // The leading stretch takes up all spare width, so the debug block, notice and search button
    // sit at the right edge.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignTop);
    row->addStretch(1);

    m_debug = new QWidget(this);
    m_debug->setAutoFillBackground(true);
    QPalette black = m_debug->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_debug->setPalette(black);
    auto* rows = new QGridLayout(m_debug);
    rows->setContentsMargins(10, 10, 10, 10);
    // Column 1 is left empty as an 8-pixel gap. Captions go in column 0 and values go
    // right-aligned in column 2.
    rows->setColumnMinimumWidth(1, 8);
    const char* labels[] = {"selectedDate:", "selectedDate (int epoch):", "viewModel.selectedDate:",
                            "viewModel.selectedImageIndex:"};
    // Each caption gets one value label, appended in order, so indices 0 to 3 of `m_debugValues`
    // match those written in refreshDebugInfo.
    for (int i = 0; i < 4; ++i) {
        rows->addWidget(whiteText(Strings::text(QString::fromLatin1(labels[i])), m_debug), i, 0);
        m_debugValues << whiteText(QString(), m_debug);
        rows->addWidget(m_debugValues.last(), i, 2, Qt::AlignRight);
    }
    row->addWidget(m_debug, 0, Qt::AlignTop);

    m_update = new QPushButton(Strings::text(QStringLiteral("button.update.available")), this);
    m_update->setFlat(true);
    m_update->setCursor(Qt::PointingHandCursor);
    m_update->setFocusPolicy(Qt::NoFocus);
    m_update->setFixedHeight(30);
    QFont font = ActionButton::labelFont(m_update->font());
    m_update->setFont(font);
    m_update->setStyleSheet(QStringLiteral("QPushButton { background: #007aff; color: white; border: none;"
                                           " border-radius: 6px; padding: 0 10px; }"));
    // Any of the actions may be left empty, so the callback is checked before it is called. The
    // click is tracked either way.
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (m_actions.checkForUpdates)
            m_actions.checkForUpdates();
        Tracker::shared().track(QStringLiteral("button_update"));
    });
    row->addWidget(m_update, 0, Qt::AlignTop);

    // The search button's event has an empty name, passed on as it is.
    m_search = new ActionButton(QStringLiteral("button.search"), QStringLiteral("magnifyingglass"), QString(),
                                m_actions.openSearch, QStringLiteral("tooltip.search"), this);
    row->addWidget(m_search, 0, Qt::AlignTop);

    // Visibility is set before the refresh because refreshDebugInfo does nothing while the block
    // is hidden.
    SettingsBinding::followFlag(this, SettingsKey::showTimeDebugInfo, [this](bool on) {
        m_debug->setVisible(on);
        refreshDebugInfo();
    });
    connect(&model, &ViewModel::selectedImageIndexChanged, this, &TopToolbar::refreshDebugInfo);
    connect(&model, &ViewModel::timestampsChanged, this, &TopToolbar::refreshDebugInfo);
    connect(&model, &ViewModel::selectedDateChanged, this, &TopToolbar::refreshDebugInfo);
    connect(&model, &ViewModel::versionForUpdateAvailableChanged, this, &TopToolbar::refreshUpdateNotice);
    refreshUpdateNotice();
}

QString TopToolbar::dateDescription(const QDateTime& date)
{
    // The date is converted to UTC first, so the fixed " +0000" suffix is always true.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QStringList TopToolbar::debugValues() const
{
    QStringList out;
    if (m_debug->isHidden())
        return out;
    for (const QLabel* value : m_debugValues)
        out << value->text();
    return out;
}

void TopToolbar::refreshDebugInfo()
{
    if (m_debug->isHidden())
        return;
    // An unset callback gives an invalid QDateTime, which is described like any other value.
    const QDateTime viewDate = m_actions.viewSelectedDate ? m_actions.viewSelectedDate() : QDateTime();
    m_debugValues[0]->setText(dateDescription(viewDate));
    m_debugValues[1]->setText(QString::number(viewDate.toSecsSinceEpoch()));
    m_debugValues[2]->setText(dateDescription(m_model.selectedDate()));
    // Shows the index against the last valid index. For example, index 3 of 10 shots reads "3 /
    // 9", and no shots at all give "… / -1".
    m_debugValues[3]->setText(QString::number(m_model.selectedImageIndex()) + QStringLiteral(" / ")
                              + QString::number(m_model.timestamps().size() - 1));
}

void TopToolbar::refreshUpdateNotice()
{
    m_update->setVisible(m_model.versionForUpdateAvailable().has_value());
}

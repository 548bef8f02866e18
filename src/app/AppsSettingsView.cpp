/*
 * Builds the settings page that lists installed applications, each row carrying a switch that
 * hides the application from history. `rescan` runs the scan as a background task and hands its
 * list to `showApps`, which replaces all rows and then emits `listShown`. A scan counter drops
 * results that a later `rescan` has overtaken. Each row holds its own copy of the application's
 * info and writes the switch's state straight back through it.
 */
#include "app/AppsSettingsView.h"

#include "capture/AppListManager.h"
#include "ui/BackgroundTask.h"
#include "ui/Strings.h"
#include "ui/SwitchToggle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

AppRow::AppRow(AppInfo app, QWidget* parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_toggle(new SwitchToggle(this))
    , m_hiddenLabel(new QLabel(Strings::text(QStringLiteral("settings.hidden.from.history")), this))
    , m_icon(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    m_icon->setFixedSize(30, 30);
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The icon is requested at the label's device pixel ratio, so it is drawn for the screen's
    // scale instead of being stretched.
    m_icon->setPixmap(m_app.icon(24, m_icon->devicePixelRatioF()));
    row->addWidget(m_icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* name = new QLabel(m_app.displayName, this);
    // Plain text keeps a name or identifier that contains markup characters from being rendered as
    // rich text.
    name->setTextFormat(Qt::PlainText);
    auto* identifier = new QLabel(m_app.bundleIdentifier, this);
    identifier->setTextFormat(Qt::PlainText);
    QFont small = identifier->font();
    small.setPointSize(10);
    identifier->setFont(small);
    identifier->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(name);
    names->addWidget(identifier);
    row->addLayout(names);
    row->addStretch(1);

    m_hiddenLabel->setFont(small);
    auto* opacity = new QGraphicsOpacityEffect(m_hiddenLabel);
    opacity->setOpacity(0.8);
    m_hiddenLabel->setGraphicsEffect(opacity);
    row->addWidget(m_hiddenLabel);
    m_toggle->setTint(QColor(0xe0, 0x1b, 0x24));
    row->addWidget(m_toggle);

    // The switch and label take the stored state before the toggled connection exists, so this
    // initial set never writes back.
    const bool hidden = m_app.isBlacklisted();
    m_toggle->setChecked(hidden);
    m_hiddenLabel->setVisible(hidden);
    connect(m_toggle, &SwitchToggle::toggled, this, [this](bool on) { onHiddenToggleChanged(on); });
}

void AppRow::onHiddenToggleChanged(bool hidden)
{
    m_app.setBlacklisted(hidden);
    m_hiddenLabel->setVisible(hidden);
}

AppsSettingsView::AppsSettingsView(Platform& platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_list(new QListWidget(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_list);
}

void AppsSettingsView::rescan()
{
    // The scan reads every desktop entry; the rows follow once it is done.
    const int scan = ++m_scan;
    Platform* platform = &m_platform;
    // Each call takes a new number. For example, two quick rescans take 1 and 2; if scan 1
    // finishes last, it finds m_scan at 2 and its list is dropped.
    runInBackground(this, [platform] { return AppListManager(*platform).allApps(); }, [this, scan](const QList<AppInfo>& apps) {
        if (scan == m_scan)
            showApps(apps);
    });
}

void AppsSettingsView::showApps(const QList<AppInfo>& apps)
{
    m_list->clear();
    for (const AppInfo& app : apps) {
        auto* item = new QListWidgetItem(m_list);
        auto* row = new AppRow(app, m_list);
        // The item takes the row's size hint so the list reserves room for the widget drawn over
        // it.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    emit listShown();
}

QList<AppRow*> AppsSettingsView::rows() const
{
    QList<AppRow*> rows;
    // The cast holds because showApps gives every item an AppRow.
    for (int i = 0; i < m_list->count(); ++i)
        rows << static_cast<AppRow*>(m_list->itemWidget(m_list->item(i)));
    return rows;
}

/*
 * Lays out the general settings tab as one column of rows, each bound to a Settings key or, for
 * start at login, to the LoginItem, so changing a row writes through at once. The interval menu
 * offers intervalOptions and the quality menu pairs compressionOptions with three titles. A
 * warning label under them shows while the stored interval is below kWarningBelowSeconds and is
 * rechecked each time that setting changes.
 */
#include "app/GeneralSettingsView.h"
#include "ui/Divider.h"

#include "app/SettingsRows.h"
#include "core/Settings.h"
#include "platform/LoginItem.h"
#include "ui/OptionsView.h"
#include "ui/SettingToggleRow.h"
#include "ui/SettingsBinding.h"
#include "ui/Strings.h"

#include <QLabel>
#include <QVBoxLayout>

const QList<qint64>& GeneralSettingsView::intervalOptions()
{
    // Seconds, from 1 up to 3600 (one hour); the stored interval is not limited to these choices.
    static const QList<qint64> options{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 30, 60, 120, 300, 600, 3600};
    return options;
}

const QList<double>& GeneralSettingsView::compressionOptions()
{
    static const QList<double> options{0.1, 0.5, 1.0};
    return options;
}

GeneralSettingsView::GeneralSettingsView(Settings& settings, LoginItem& loginItem, QWidget* parent)
    : QWidget(parent)
    , m_warning(new QLabel(Strings::text(QStringLiteral("settings.ocr.warning")), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    column->addWidget(SettingsRows::countMenu(QStringLiteral("settings.screenshot.interval"), intervalOptions(),
                                              QStringLiteral("label.x.seconds"), settings, SettingsKey::screenshotCaptureInterval, this));

    QList<QVariant> qualities;
    // The titles below follow the order of compressionOptions (0.1, 0.5, 1.0), so the two lists
    // must be kept the same length and order.
    for (double quality : compressionOptions())
        qualities << QVariant(quality);
    const QStringList qualityTitles{Strings::text(QStringLiteral("settings.screenshot.compression.0.1")),
                                    Strings::text(QStringLiteral("settings.screenshot.compression.0.5")),
                                    Strings::text(QStringLiteral("settings.screenshot.compression.1.0"))};
    column->addWidget(new OptionsView(QStringLiteral("settings.screenshot.compression"), qualities, qualityTitles,
                                      SettingBindings::value(settings, SettingsKey::compression), [] {}, this));

    QFont warningFont = m_warning->font();
    warningFont.setPixelSize(12);
    m_warning->setFont(warningFont);
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setWordWrap(true);
    m_warning->setContentsMargins(4, 4, 4, 4);
    m_warning->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 0.4); border-radius: 4px; color: rgba(255, 255, 255, 0.8); }"));
    column->addWidget(m_warning);
    // Decided by the stored value, also one outside the menu's list.
    SettingsBinding::follow(this, settings, SettingsKey::screenshotCaptureInterval, [this, &settings] {
        // Strictly less than: an interval of 10 shows the warning (10 < 30), while 30 or 60 hide
        // it. The lambda holds settings by reference, so settings must outlive this view.
        m_warning->setVisible(settings.wholeNumber(SettingsKey::screenshotCaptureInterval) < kWarningBelowSeconds);
    });

    column->addWidget(Divider::make(this));
    column->addWidget(new SettingToggleRow(QStringLiteral("settings.label.capture.multimonitor"), std::nullopt, std::nullopt,
                                           SettingBindings::flag(settings, SettingsKey::captureAllScreens), this));
    column->addWidget(new SettingToggleRow(QStringLiteral("settings.label.multimonitor.highquality.title"),
                                           QStringLiteral("settings.label.multimonitor.highquality.subtitle"), std::nullopt,
                                           SettingBindings::flag(settings, SettingsKey::captureAllScreensHighQuality), this));
    column->addWidget(Divider::make(this));
    // Reads and writes the system's login registration through loginItem, not through Settings;
    // loginItem is held by reference and must outlive the view.
    ValueBinding<bool> launchAtLogin{[&loginItem] { return loginItem.isRegistered(); },
                                     [&loginItem](const bool& on) { loginItem.setRegistered(on); }, {}};
    column->addWidget(new ToggleView(QStringLiteral("setting.launch.on.start"), std::move(launchAtLogin), this));
    column->addWidget(new ToggleView(QStringLiteral("settings.dock.icon"), SettingBindings::flag(settings, SettingsKey::showsIconInDock), this));
    column->addWidget(Divider::make(this));
    column->addWidget(new ToggleView(QStringLiteral("settings.mainui.icon"), SettingBindings::flag(settings, SettingsKey::iconOnlyInButtons), this));
    // The stretch keeps the rows packed at the top when the tab is taller than they need.
    column->addStretch(1);
}

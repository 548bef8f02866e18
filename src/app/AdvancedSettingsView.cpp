/*
 * Builds a column of toggles bound to settings flags, each followed by a divider, then a reset row
 * and a row that opens the log folder. The settings are held by reference and must outlive the
 * view. A reset walks the settings catalogue and removes every key except the storage clean-up
 * interval, logging each key's value before and after removal.
 */
#include "app/AdvancedSettingsView.h"
#include "ui/Divider.h"

#include "app/SettingsRows.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "core/Settings.h"
#include "ui/SettingToggleRow.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QPushButton>
#include <QVBoxLayout>

AdvancedSettingsView::AdvancedSettingsView(Settings& settings, std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_openUrl(std::move(openUrl))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Each pair is a label key for the toggle and the settings flag it binds. The list order is
    // the order on screen.
    const std::pair<const char*, SettingsKey> toggles[] = {
        {"settings.show.debug", SettingsKey::showDebugInfo},
        {"settings.show.debug.time", SettingsKey::showTimeDebugInfo},
        {"settings.timeline.notes.enabled", SettingsKey::notesOnTimelineEnabled},
        {"settings.anonumous.data", SettingsKey::sendAmplitudeData},
        {"settings.allow.debug.logging", SettingsKey::allowDebugLogging},
        {"Beta updates", SettingsKey::betaChannelUpdatesEnabled},
    };
    for (const auto& [labelKey, key] : toggles) {
        column->addWidget(new ToggleView(QString::fromUtf8(labelKey), SettingBindings::flag(settings, key), this));
        column->addWidget(Divider::make(this));
    }
    // `buttonRow` stores the created buttons through these pointers. This must happen before the
    // `connect` calls below read `m_resetButton` and `m_folderButton`.
    column->addWidget(SettingsRows::buttonRow(QStringLiteral("Reset ALL settings (except storage duration)"),
                                              QStringLiteral("Reset"), &m_resetButton, this));
    column->addWidget(Divider::make(this));
    column->addWidget(SettingsRows::buttonRow(QStringLiteral("settings.log.folder"), QStringLiteral("Show in Finder"),
                                              &m_folderButton, this));
    column->addStretch(1);
    connect(m_resetButton, &QPushButton::clicked, this, [this] { resetAllSettings(m_settings); });
    connect(m_folderButton, &QPushButton::clicked, this, [this] { showSupportFolder(); });
}

// Formats a setting's value for the log. A missing or null value gives "nil"; anything else is
// wrapped, for example true gives "Optional(" + boolText(true) + ")" and 3.0 gives "Optional(3)".
QString AdvancedSettingsView::describe(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("nil");
    QString text;
    if (value.isBool())
        text = LogText::boolText(value.toBool());
    else if (value.isString())
        text = LogText::oneLine(value.toString());
    else if (value.isDouble())
        text = QString::number(value.toDouble());
    else
        text = LogText::oneLine(QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact)));
    return QStringLiteral("Optional(") + text + QLatin1Char(')');
}

void AdvancedSettingsView::resetAllSettings(Settings& settings)
{
    KRLogger& logger = KRLogger::shared();
    for (const SettingDefinition& definition : settingsCatalogue()) {
        const QString key = QString::fromLatin1(definition.text);
        const QString prefix = QStringLiteral("[AdvancedSettingsView] key: ") + key;
        // The storage clean-up interval is logged as skipped and keeps its value.
        if (definition.key == SettingsKey::storageCleanUpIntervalInDays) {
            logger.log(prefix + QStringLiteral(" - skip"));
            continue;
        }
        // Logging before and after removal records what each key held and what it reads once
        // removed.
        logger.log(prefix + QStringLiteral(" -- ") + describe(settings.value(key)));
        // Removed rather than set to the default, so every reader falls back to its own.
        settings.remove(key);
        logger.log(prefix + QStringLiteral(" -- ") + describe(settings.value(key)));
    }
}

void AdvancedSettingsView::showSupportFolder()
{
    // Uses the logger's chosen folder, or the default base when none is set. Nothing is opened
    // when the path is empty or not an existing directory; otherwise it goes to `openUrl` as a
    // local file URL.
    const std::optional<QString> folder = KRLogger::shared().folderToSaveTo();
    const QString path = folder.value_or(KRLogger::defaultLogFolderBase());
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    if (m_openUrl)
        m_openUrl(QUrl::fromLocalFile(path));
}

#pragma once

#include "core/SettingsKey.h"

#include <QList>
#include <QString>

#include <QFrame>
class QLabel;
class QPushButton;
class QWidget;
class Settings;

// Small pieces the settings tabs share.
namespace SettingsRows {
// A row of a text, flexible space and a push button; the texts are string-table keys.
QWidget* buttonRow(const QString& textKey, const QString& buttonKey, QPushButton** button, QWidget* parent);
// A flat button drawn as a link.
QPushButton* linkButton(const QString& titleKey, QWidget* parent);
// A menu row over counts (seconds, days), each entry titled by the formatted key with its count.
QWidget* countMenu(const QString& labelKey, const QList<qint64>& counts, const QString& titleKey, Settings& settings,
                   SettingsKey key, QWidget* parent);
// Text in the system's grey.
QLabel* greyLabel(const QString& text, QWidget* parent);
}

#pragma once

#include <QString>

#include <QFrame>
class QLabel;
class QPushButton;
class QWidget;

// Small pieces the settings tabs share.
namespace SettingsRows {
// The thin line between two rows.
QFrame* divider(QWidget* parent);
// A row of a text, flexible space and a push button; the texts are string-table keys.
QWidget* buttonRow(const QString& textKey, const QString& buttonKey, QPushButton** button, QWidget* parent);
// A flat button drawn as a link.
QPushButton* linkButton(const QString& titleKey, QWidget* parent);
// Text in the system's grey.
QLabel* greyLabel(const QString& text, QWidget* parent);
}

/*
 * Builds small widgets the settings tabs share, each handed back already parented; labels are set
 * to plain text so markup in a string is shown as written.
 */
#include "app/SettingsRows.h"

#include "ui/OptionsView.h"
#include "ui/Strings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace SettingsRows {

QWidget* buttonRow(const QString& textKey, const QString& buttonKey, QPushButton** button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(Strings::text(textKey), row);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch(1);
    *button = new QPushButton(Strings::text(buttonKey), row);
    layout->addWidget(*button);
    return row;
}

QPushButton* linkButton(const QString& titleKey, QWidget* parent)
{
    auto* link = new QPushButton(Strings::text(titleKey), parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // palette(link) follows the system's link colour; no border or padding keeps the button as
    // tight as text.
    link->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; text-align: left; }"));
    return link;
}

QWidget* countMenu(const QString& labelKey, const QList<qint64>& counts, const QString& titleKey, Settings& settings,
                   SettingsKey key, QWidget* parent)
{
    QList<QVariant> options;
    QStringList titles;
    for (qint64 count : counts) {
        options << QVariant(count);
        // Example: counts {7, 30} give two entries with values 7 and 30, each titled by the key
        // formatted with its count.
        titles << Strings::format(titleKey, {count});
    }
    return new OptionsView(labelKey, options, titles, SettingBindings::value(settings, key), [] {}, parent);
}

QLabel* greyLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // PlaceholderText is the palette's grey, so the label follows the light or dark palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}

/*
 * Builds the missing-folder screen: a centred column of a title, a subtitle naming the expected
 * folder, and a settings button. Both texts are resolved once in the constructor and kept for
 * titleText and subtitleText, so they show rootPath() as it was at construction. The button goes
 * through openSettingsTracked, which records the click before calling the callback, and the view
 * records its own appearance on each show that the application causes.
 */
#include "timeline/DirectoryIsMissingView.h"

#include "capture/DataFolder.h"
#include "capture/Tracker.h"
#include "ui/Strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

DirectoryIsMissingView::DirectoryIsMissingView(std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent)
    , m_openSettings(std::move(openSettings))
    , m_title(Strings::text(QStringLiteral("label.missing.directory.title")))
    , m_subtitle(Strings::format(QStringLiteral("label.missing.directory.subtitle"), {rootPath()}))
{
    // Fills its own background with the window colour, so nothing behind it shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 30, 30, 30);
    outer->addStretch(1);

    auto* column = new QWidget(this);
    column->setMaximumWidth(500);
    auto* stack = new QVBoxLayout(column);
    stack->setSpacing(20);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* title = new QLabel(m_title, column);
    // Plain text, so a folder path with markup-like characters is shown as written.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);

    auto* subtitle = new QLabel(m_subtitle, column);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    // Selectable so the folder path can be copied.
    subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(subtitle);

    m_button = new QPushButton(Strings::text(QStringLiteral("button.settings")), column);
    m_button->setDefault(true);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, &DirectoryIsMissingView::openSettingsTracked);

    // Stretches rather than an alignment, so the wrapped subtitle gets its full height.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The column gets stretch 100 against 1 on each side, so it takes nearly all the width up to
    // its 500 maximum, with the rest split evenly around it.
    centred->addWidget(column, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
}

QString DirectoryIsMissingView::titleText() const
{
    return m_title;
}

QString DirectoryIsMissingView::subtitleText() const
{
    return m_subtitle;
}

void DirectoryIsMissingView::openSettingsTracked()
{
    Tracker::shared().track(QStringLiteral("button_settings"));
    // With an empty callback the click is still tracked.
    if (m_openSettings)
        m_openSettings();
}

void DirectoryIsMissingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // shows caused by the application count as an appearance.
    if (!event->spontaneous())
        Tracker::shared().track(QStringLiteral("view_appear_directory_missing"));
}

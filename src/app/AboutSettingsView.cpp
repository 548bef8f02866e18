/*
 * Shows a centred column made of the icon, four plain-text labels and a link button, with
 * stretches above and below. The feedback address is read from the settings once, at construction.
 * Clicking the link calls `sendFeedback`, which hands a mailto address to `openUrl` and reports an
 * event through `track`. Either callback may be empty.
 */
#include "app/AboutSettingsView.h"

#include "app/FeedbackMail.h"
#include "app/SettingsRows.h"
#include "capture/DateHelpers.h"
#include "ui/Strings.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Members are initialised in declaration order, and `m_address` is declared before
// `m_feedbackLink`, so the link button is built with the address already read.
AboutSettingsView::AboutSettingsView(const Settings& settings, std::function<void(const QUrl&)> openUrl,
                                     std::function<void(const QString&)> track, QWidget* parent)
    : QWidget(parent)
    , m_address(FeedbackMail::address(settings))
    , m_openUrl(std::move(openUrl))
    , m_track(std::move(track))
    , m_feedbackLink(SettingsRows::linkButton(m_address, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    // The pixmap is rendered at the screen's device pixel ratio, so the 100 × 100 icon stays sharp
    // on high-density screens.
    icon->setPixmap(QIcon(QStringLiteral(":/icon.svg")).pixmap(QSize(100, 100), devicePixelRatioF()));
    icon->setFixedSize(100, 100);
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    const QString texts[] = {
        Strings::text(QStringLiteral(" ")),
        Strings::text(QStringLiteral("Quillot")),
        Strings::format(QStringLiteral("label.version.value"), {appVersionString()}),
        Strings::text(QStringLiteral("Release")),
    };
    for (const QString& text : texts) {
        auto* label = new QLabel(text, this);
        // Plain text keeps any markup in a translated string from being rendered.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    column->addWidget(m_feedbackLink, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_feedbackLink, &QPushButton::clicked, this, [this] { sendFeedback(); });
}

void AboutSettingsView::sendFeedback()
{
    const QUrl mail = FeedbackMail::mailUrl(m_address);
    // With an empty mail address nothing is opened, but the event is still tracked.
    if (!mail.isEmpty() && m_openUrl)
        m_openUrl(mail);
    if (m_track)
        m_track(QString::fromLatin1(kFeedbackEvent));
}

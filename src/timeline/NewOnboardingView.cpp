/*
 * Builds the onboarding rows, each with a three-page status stack, and tracks their state in two
 * permission flags and two poll timers. status() derives each row's state from those fields, and
 * refresh() shows the matching page, so every change to a flag or a timer is followed by
 * refresh(). Allow on a permission row asks for the grant and starts a repeating 4 s poll. A tick
 * that sees the grant drops its timer, which moves the row from checking to granted. The
 * launch-at-login row is read straight from the platform's login item and never polls.
 */
#include "timeline/NewOnboardingView.h"

#include "capture/AccessibilityManager.h"
#include "platform/Platform.h"
#include "ui/Spinner.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The header and rows are capped at this height, so the vertical stretches take up the spare space
// instead.
constexpr int kMaxRowHeight = 60;
const QColor kGrantedGreen(52, 199, 89);
const QColor kWaitingOrange(214, 120, 0);

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
}

NewOnboardingView::NewOnboardingView(AccessibilityManager& am, Platform& platform, QWidget* parent)
    : QWidget(parent)
    , m_am(am)
    , m_platform(platform)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* holder = new QWidget(this);
    // The content stays at most 500 px wide however wide the window grows.
    holder->setMaximumWidth(500);
    outer->addWidget(holder);

    auto* vertical = new QVBoxLayout(holder);
    vertical->setContentsMargins(0, 0, 0, 0);
    // Together with the stretch at the end, this centres the block vertically.
    vertical->addStretch(1);

    auto* header = new QWidget(holder);
    header->setMaximumHeight(kMaxRowHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setSpacing(5);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(header);
    // The pixmap is rendered at the device pixel ratio so the 40 px icon stays sharp on
    // high-density screens.
    icon->setPixmap(QIcon(QStringLiteral(":/icon.svg")).pixmap(QSize(40, 40), devicePixelRatioF()));
    icon->setFixedSize(40, 40);
    icon->setScaledContents(true);
    auto* welcome = new QLabel(Strings::text(QStringLiteral("label.onboarding.welcome.title")), header);
    QFont titleFont = welcome->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    welcome->setFont(titleFont);
    headerRow->addStretch(1);
    headerRow->addWidget(icon);
    headerRow->addWidget(welcome);
    headerRow->addStretch(1);
    vertical->addWidget(header);

    // Each makeRow call fills the m_rows entry for its Row, so the connects below can look up the
    // buttons by row.
    vertical->addWidget(makeRow(Row::launchAtLogin, QStringLiteral("Launch with macOS"),
                                QStringLiteral("You can adjust this later in settings as well")));
    vertical->addWidget(divider(holder));
    vertical->addWidget(makeRow(Row::screenRecording, QStringLiteral("Screen Recording Permission"),
                                QStringLiteral("Required to capture the screen")));
    vertical->addWidget(divider(holder));
    vertical->addWidget(makeRow(Row::accessibility, QStringLiteral("Accessibility Permission"),
                                QStringLiteral("Required to read windows information to be able to hide\n"
                                               "sensitive windows in the capture blacklist.")));
    // X11 has no permission to grant here: the windows are known once a window manager reports
    // them, so a poll without one would spin forever without a word.
    m_accessibilityHint = new QLabel(Strings::text(QStringLiteral("label.onboarding.accessibility.missing")), holder);
    m_accessibilityHint->setObjectName(QStringLiteral("accessibilityHint"));
    m_accessibilityHint->setWordWrap(true);
    QFont hintFont = m_accessibilityHint->font();
    hintFont.setPixelSize(12);
    m_accessibilityHint->setFont(hintFont);
    QPalette warning = m_accessibilityHint->palette();
    warning.setColor(QPalette::WindowText, kWaitingOrange);
    m_accessibilityHint->setPalette(warning);
    // The hint stays hidden until refresh() finds the accessibility poll running without a grant.
    vertical->addWidget(m_accessibilityHint);
    vertical->addStretch(1);

    connect(allowButton(Row::launchAtLogin), &QPushButton::clicked, this, &NewOnboardingView::allowLaunchAtLogin);
    connect(allowButton(Row::screenRecording), &QPushButton::clicked, this, &NewOnboardingView::allowScreenRecording);
    connect(allowButton(Row::accessibility), &QPushButton::clicked, this, &NewOnboardingView::allowAccessibility);
    // The flags start out false, so both permission rows show Allow until onAppear() runs its
    // checks at the first show.
    refresh();
}

NewOnboardingView::~NewOnboardingView() = default;

QWidget* NewOnboardingView::makeRow(Row row, const QString& titleKey, const QString& subtitleKey)
{
    // The Row's numeric value indexes the fixed three-entry array.
    RowWidgets& w = m_rows[size_t(row)];
    auto* widget = new QWidget(this);
    widget->setMaximumHeight(kMaxRowHeight);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    w.title = new QLabel(Strings::text(titleKey), widget);
    QFont titleFont = w.title->font();
    titleFont.setPixelSize(16);
    w.title->setFont(titleFont);
    w.subtitle = new QLabel(Strings::text(subtitleKey), widget);
    QFont subtitleFont = w.subtitle->font();
    subtitleFont.setPixelSize(12);
    w.subtitle->setFont(subtitleFont);
    QPalette grey = w.subtitle->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    w.subtitle->setPalette(grey);
    texts->addWidget(w.title);
    texts->addWidget(w.subtitle);
    line->addLayout(texts);
    line->addStretch(1);

    w.status = new QStackedWidget(widget);
    w.allow = new QPushButton(Strings::text(QStringLiteral("Allow")), w.status);
    // The button is drawn as the default button; with autoDefault off, focus alone does not make
    // it the default.
    w.allow->setDefault(true);
    w.allow->setAutoDefault(false);
    w.spinner = new Spinner(Spinner::ControlSize::Small, w.status);
    w.tick = new QLabel(w.status);
    w.tick->setAlignment(Qt::AlignCenter);
    w.tick->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 20, kGrantedGreen, devicePixelRatioF()));
    // The pages are added in the order allow, spinner, tick, which matches the Status values 0, 1,
    // 2 that refresh() uses as the page index.
    for (QWidget* page : {static_cast<QWidget*>(w.allow), static_cast<QWidget*>(w.spinner), static_cast<QWidget*>(w.tick)}) {
        auto* cell = new QWidget(w.status);
        auto* centred = new QHBoxLayout(cell);
        centred->setContentsMargins(0, 0, 0, 0);
        centred->addWidget(page, 0, Qt::AlignCenter);
        w.status->addWidget(cell);
    }
    // A fixed width, at least 80 px or the button's own width, keeps the row from shifting when
    // the page changes.
    w.status->setFixedWidth(std::max(80, w.allow->sizeHint().width()));
    line->addWidget(w.status);
    return widget;
}

NewOnboardingView::Status NewOnboardingView::status(Row row) const
{
    switch (row) {
    case Row::launchAtLogin:
        // Without a login item on the platform, this row always offers Allow.
        return m_platform.loginItem && m_platform.loginItem->isRegistered() ? Status::granted : Status::allow;
    case Row::screenRecording:
        // A running poll counts as checking, whatever its last result was.
        if (m_screenRecordingTimer)
            return Status::checking;
        return m_screenRecordingPermission ? Status::granted : Status::allow;
    case Row::accessibility:
        if (m_accessibilityTimer)
            return Status::checking;
        return m_accessibilityPermission ? Status::granted : Status::allow;
    }
    // Reached only for a value outside the three enumerators.
    return Status::allow;
}

bool NewOnboardingView::isPolling(Row row) const
{
    return status(row) == Status::checking;
}

QPushButton* NewOnboardingView::allowButton(Row row) const
{
    return m_rows[size_t(row)].allow;
}

QString NewOnboardingView::title(Row row) const
{
    return m_rows[size_t(row)].title->text();
}

QString NewOnboardingView::subtitle(Row row) const
{
    return m_rows[size_t(row)].subtitle->text();
}

void NewOnboardingView::refresh()
{
    for (const Row row : {Row::launchAtLogin, Row::screenRecording, Row::accessibility})
        m_rows[size_t(row)].status->setCurrentIndex(int(status(row)));
    // The hint shows only while the accessibility poll runs without a grant; once the grant is
    // seen, the timer is dropped and the hint hides.
    m_accessibilityHint->setVisible(m_accessibilityTimer && !m_accessibilityPermission);
}

void NewOnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only shows caused by the application rerun the checks.
    if (!event->spontaneous())
        onAppear();
}

void NewOnboardingView::onAppear()
{
    m_screenRecordingPermission = m_platform.screenCapture->preflight();
    // checkPermissions() is called before hasPermissions() is read, the same pair the poll tick
    // uses.
    m_am.checkPermissions();
    m_accessibilityPermission = m_am.hasPermissions();
    refresh();
}

void NewOnboardingView::allowLaunchAtLogin()
{
    // Without a login item the click changes nothing, and the row keeps showing Allow.
    if (m_platform.loginItem)
        m_platform.loginItem->setRegistered(true);
    // The row shows the outcome at once rather than at some later rebuild.
    refresh();
}

void NewOnboardingView::allowScreenRecording()
{
    m_platform.screenCapture->request();
    // Any running poll is dropped first, so repeated clicks leave one poll on a fresh 4 s cycle.
    m_screenRecordingTimer.reset();
    // The callback captures this, and the handle is held by the view; the following refresh()
    // switches the row to the spinner.
    m_screenRecordingTimer = m_platform.timers->scheduleRepeating(kPollSeconds, [this] { screenRecordingTick(); });
    refresh();
}

void NewOnboardingView::allowAccessibility()
{
    m_am.requestPermissions();
    m_accessibilityTimer.reset();
    m_accessibilityTimer = m_platform.timers->scheduleRepeating(kPollSeconds, [this] { accessibilityTick(); });
    refresh();
}

void NewOnboardingView::screenRecordingTick()
{
    m_screenRecordingPermission = m_platform.screenCapture->preflight();
    // When the grant is seen, the handle is dropped, which ends the poll and turns status() from
    // checking to granted.
    if (m_screenRecordingPermission)
        m_screenRecordingTimer.reset();
    refresh();
}

void NewOnboardingView::accessibilityTick()
{
    m_am.checkPermissions();
    m_accessibilityPermission = m_am.hasPermissions();
    // Same as the screen-recording tick; dropping the timer also hides the hint at the next
    // refresh().
    if (m_accessibilityPermission)
        m_accessibilityTimer.reset();
    refresh();
}

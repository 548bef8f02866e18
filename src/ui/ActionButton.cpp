/*
 * Builds the pill-shaped button that runs an action and reports a tracking event when clicked. The
 * constructor sets up the tooltip, font, click handling and the subscription to the icon-only
 * setting. sizeHint and paintEvent lay out the same row: side padding, optional symbol, spacing,
 * optional text, side padding. A change to one layout must be made in the other as well.
 * setIconOnly changes what showsText() returns, then re-sizes and repaints the button.
 */
#include "ui/ActionButton.h"

#include "capture/Tracker.h"
#include "ui/Material.h"
#include "ui/SettingsBinding.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>

ActionButton::ActionButton(std::optional<QString> textKey, std::optional<QString> symbol, QString clickedEvent,
                           std::function<void()> clicked, QString tooltipKey, QWidget* parent)
    : QAbstractButton(parent)
    , m_textKey(std::move(textKey))
    , m_symbol(std::move(symbol))
    , m_clickedEvent(std::move(clickedEvent))
    , m_clicked(std::move(clicked))
{
    setToolTip(Strings::text(tooltipKey));
    // Font metrics in sizeHint read this font, so the width it reports matches the text that
    // paintEvent draws.
    setFont(labelFont(font()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // With a fixed policy, layouts keep the button at exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accessible name is taken once, from the text as it reads now; a symbol-only button gets
    // none here.
    if (m_textKey)
        setAccessibleName(shownText());
    // The action runs first and the tracking call second, each time the button is clicked.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_clicked)
            m_clicked();
        Tracker::shared().track(m_clickedEvent);
    });
    // The icon-only flag reaches the button only through setIconOnly.
    SettingsBinding::followFlag(this, SettingsKey::iconOnlyInButtons, [this](bool iconOnly) { setIconOnly(iconOnly); });
}

QFont ActionButton::labelFont(const QFont& base)
{
    QFont font = base;
    // A pixel size, not a point size, keeps the text at 13 device-independent pixels, matching the
    // fixed 30 px height.
    font.setPixelSize(kFontPixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

QString ActionButton::shownText() const
{
    return m_textKey ? Strings::text(*m_textKey) : QString();
}

void ActionButton::setIconOnly(bool iconOnly)
{
    // A repeated value returns early and triggers no layout pass.
    if (iconOnly == m_iconOnly)
        return;
    m_iconOnly = iconOnly;
    // updateGeometry tells an enclosing layout the hint changed; adjustSize also resizes a button
    // that has no layout.
    updateGeometry();
    adjustSize();
    update();
}

// Example: a symbol with a 40 px text gives 10+16+5+40+10 = 81 wide; icon-only gives 10+16+10 =
// 36; the height is always 30.
QSize ActionButton::sizeHint() const
{
    int content = 0;
    if (m_symbol)
        content += kSymbolSize;
    if (showsText()) {
        if (content > 0)
            content += kSpacing;
        content += QFontMetrics(font()).horizontalAdvance(shownText());
    }
    return {kSidePadding + content + kSidePadding, kHeight};
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The 0.25 inset keeps the 0.5 px hairline, which is centred on the outline, entirely inside
    // the widget.
    const QRectF pill = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    Material::paint(painter, pill, palette());
    // While the button is held down, a translucent grey rounded rectangle is painted over the
    // material.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, 60));
        painter.drawRoundedRect(pill, Material::kCornerRadius, Material::kCornerRadius);
    }

    // The symbol and the text share this colour, taken from the disabled group when the button is
    // disabled.
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    int x = kSidePadding;
    if (m_symbol) {
        const QPixmap symbol = SymbolIcon::pixmap(*m_symbol, kSymbolSize, ink, devicePixelRatioF());
        // The symbol is centred vertically: (30 - 16) / 2 = 7.
        painter.drawPixmap(QPointF(x, (height() - kSymbolSize) / 2.0), symbol);
        x += kSymbolSize + kSpacing;
    }
    if (showsText()) {
        painter.setPen(ink);
        painter.setFont(font());
        // The text starts at x = 10 without a symbol and at 31 with one.
        painter.drawText(QRect(x, 0, width() - x - kSidePadding + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shownText());
    }
}

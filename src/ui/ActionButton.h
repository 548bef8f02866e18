#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>

// The one button of the main window: a 30 px pill in the material look holding an optional
// symbol and an optional text (a string-table key), with a tooltip (a key too). A click runs
// the action and then sends the analytics event, also when its name is empty. While the setting
// "iconOnlyInButtons" is on, texts are left out of every button at once.
class ActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kSidePadding = 10;
    static constexpr int kSpacing = 5;
    static constexpr int kSymbolSize = 16;
    static constexpr int kFontPixelSize = 13;

    ActionButton(std::optional<QString> textKey, std::optional<QString> symbol, QString clickedEvent,
                 std::function<void()> clicked, QString tooltipKey, QWidget* parent = nullptr);

    std::optional<QString> textKey() const { return m_textKey; }
    std::optional<QString> symbol() const { return m_symbol; }
    QString clickedEvent() const { return m_clickedEvent; }
    bool iconOnly() const { return m_iconOnly; }
    // Whether the label shows its text now.
    bool showsText() const { return m_textKey && !m_iconOnly; }
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The font of button texts, also used by the pills that draw text the same way.
    static QFont labelFont(const QFont& base);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setIconOnly(bool iconOnly);

    std::optional<QString> m_textKey;
    std::optional<QString> m_symbol;
    QString m_clickedEvent;
    std::function<void()> m_clicked;
    bool m_iconOnly = false;
};

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

// The desktop's on/off switch: a pill with a knob, filled with the tint (the palette's
// highlight unless another is given) while on.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_tint;
};

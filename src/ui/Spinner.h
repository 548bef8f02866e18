#pragma once

#include <QWidget>

class QTimer;

// An indeterminate progress indicator: spokes turning while the widget is visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { Mini, Small, Regular };

    explicit Spinner(ControlSize size = ControlSize::Small, QWidget* parent = nullptr);

    // Side of the square it draws in, in logical pixels.
    static int sideOf(ControlSize size);
    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ControlSize m_size;
    QTimer* m_timer;
    int m_step = 0;
};

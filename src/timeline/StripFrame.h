#pragma once

#include <QPointer>
#include <QWidget>

// The frame of the timeline strip in the bottom panel: the material behind it and the hairline
// around it, 120 px high, or 300 px while "showDebugInfoTimeline" is on. The strip itself is
// handed in, so the panel does not depend on how the strip is made.
class StripFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 120;
    static constexpr int kDebugHeight = 300;

    explicit StripFrame(QWidget* parent = nullptr);

    // Takes the strip into the frame (from wherever it was laid out before).
    void setStrip(QWidget* strip);
    QWidget* strip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_strip;
};

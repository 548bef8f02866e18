#pragma once

#include <QWidget>

// The main window's background. Where a compositing window manager offers blur behind
// windows, the window is made translucent and asks for that blur, so the desktop shows through
// softened; everywhere else it is the palette's window colour. It looks the same whether or not
// the window is active.
class VisualEffect : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffect(QWidget* parent = nullptr);

    // Call on the top-level window before it is first shown: decides once whether blur is used.
    static void applyTo(QWidget* window);
    // Whether the running X11 session has a compositor that announces blur behind windows.
    static bool compositorOffersBlur();
    // Whether what lies behind a translucent window shows through it on the screen of `window`
    // (the default screen when it has no native window yet): under X11 only while a compositing
    // manager runs there; other display servers compose every window.
    static bool translucencyShows(const QWidget* window);

    bool isBlurred() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

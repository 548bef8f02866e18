#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QStringList>

// One made-up desktop at one moment: a wallpaper, a top bar with the clock and a few
// application windows with text, painted onto an image of the screen's size. What a capture of
// a working day would show; the demo history is made of these.
class DemoScreen {
public:
    enum class App { editor, terminal, browser, chat };
    static constexpr int kAppCount = 4;

    struct Window {
        App app = App::editor;
        QRectF frame;       // in layout units: a 1080-unit-high screen (see layoutSize)
        int variant = 0;    // which file, article or channel
        int progress = 0;   // how far the work in it has come: lines typed, blocks run, ...
    };

    struct Scene {
        QDateTime moment;
        QList<Window> windows;   // back to front; the last one is in front
    };

    struct Frame {
        QImage image;
        QStringList lines;   // every text painted, window by window, as recognition would read it
    };

    explicit DemoScreen(QSize screenSize);

    // The screen in layout units: 1080 high, as wide as the screen's proportions give. Painting
    // scales it to the screen, so a 4K screen looks like a 1080p one at scale 2.
    QSizeF layoutSize() const { return m_layoutSize; }
    // Thread-safe: every call paints its own image.
    Frame render(const Scene& scene) const;

    // The desktop-entry id the application is recorded under.
    static QString identifierOf(App app);
    // Where the application's window usually sits on a screen of `layoutSize`.
    static QRectF homeFrame(App app, QSizeF layoutSize);

private:
    QSize m_screenSize;
    QSizeF m_layoutSize;
    double m_scale = 1.0;
    QImage m_wallpaper;
};

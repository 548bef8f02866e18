/*
 * Paints made-up desktop screenshots in a layout 1080 units high that is scaled to the real
 * screen, and records every non-blank string it draws as the frame's text. The constructor paints
 * the wallpaper once. render copies it, draws the top bar, and then hands each window, from back
 * to front, to a WindowPainter. The WindowPainter draws the window's chrome and per-application
 * content clipped to the window and appends its strings to the frame's lines. The last window of a
 * scene is treated as the front one, and each Window's variant and progress choose which DemoTexts
 * lines appear.
 */
#include "support/DemoScreen.h"

#include "support/DemoTexts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {
// Everything is drawn in layout units, 1080 high and as wide as the screen's aspect ratio, and the
// painter then scales to pixels, so positions and text sizes keep their proportions at any
// resolution.
constexpr double kLayoutHeight = 1080.0;
constexpr double kTopBarHeight = 28.0;
constexpr double kTitleBarHeight = 36.0;
constexpr double kCornerRadius = 8.0;
constexpr double kMonoPixelSize = 13.0;
constexpr double kMonoLineHeight = 18.0;
constexpr double kBodyPixelSize = 15.0;
constexpr double kBodyLineHeight = 24.0;
constexpr double kUiPixelSize = 13.0;

const QString kPrompt = QStringLiteral("dana@workstation:~/src/ledger$ ");

QFont font(const char* family, double pixelSize, bool bold = false)
{
    QFont f(QString::fromLatin1(family));
    // Rounded to whole pixels and never below 1; hinting is turned off.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont monoFont() { return font("DejaVu Sans Mono", kMonoPixelSize); }
QFont uiFont(bool bold = false) { return font("DejaVu Sans", kUiPixelSize, bold); }
QFont bodyFont() { return font("DejaVu Sans", kBodyPixelSize); }

int rowsIn(double height, double lineHeight)
{
    // Whole rows only and never negative: a height of 100 at a line height of 18 gives 5.
    return std::max(0, int(height / lineHeight));
}

// Paints one window's chrome and content and collects its texts.
class WindowPainter {
public:
    // Holds references only: the painter, window and line list must outlive it, which render's use
    // of it as a temporary meets.
    WindowPainter(QPainter& painter, const DemoScreen::Window& window, const QDateTime& moment, bool isFront, QStringList& lines)
        : p(painter)
        , w(window)
        , m_moment(moment)
        , m_isFront(isFront)
        , m_lines(lines)
    {
    }

    void paint()
    {
        const QRectF frame = w.frame;
        // save/restore bracket the brushes and both clips, so the border below is drawn unclipped
        // and the next window starts from the painter's earlier state.
        p.save();
        // A soft shadow: two translucent offsets are enough to lift the window off the desktop.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, m_isFront ? 70 : 40));
        p.drawRoundedRect(frame.translated(0, 6).adjusted(-4, -2, 4, 6), kCornerRadius + 4, kCornerRadius + 4);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(frame.translated(0, 2), kCornerRadius, kCornerRadius);

        QPainterPath outline;
        outline.addRoundedRect(frame, kCornerRadius, kCornerRadius);
        // The rounded clip keeps the background, title bar and content inside the window's
        // corners.
        p.setClipPath(outline);
        p.fillRect(frame, background());
        paintTitleBar(QRectF(frame.left(), frame.top(), frame.width(), kTitleBarHeight));
        const QRectF content = frame.adjusted(0, kTitleBarHeight, 0, 0);
        // Intersecting with the rounded path keeps the bottom corners rounded while cutting the
        // content off at the title bar.
        p.setClipRect(content, Qt::IntersectClip);
        switch (w.app) {
        case DemoScreen::App::editor: paintEditor(content); break;
        case DemoScreen::App::terminal: paintTerminal(content); break;
        case DemoScreen::App::browser: paintBrowser(content); break;
        case DemoScreen::App::chat: paintChat(content); break;
        }
        p.restore();
        // Drawn after restore and therefore unclipped, so the one-unit border shows in full around
        // the rounded edge.
        p.setPen(QPen(QColor(0, 0, 0, 90), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    }

private:
    bool isDark() const { return w.app == DemoScreen::App::terminal; }

    QColor background() const
    {
        switch (w.app) {
        case DemoScreen::App::editor: return QColor(0xfa, 0xfa, 0xfa);
        case DemoScreen::App::terminal: return QColor(0x24, 0x1f, 0x31);
        case DemoScreen::App::browser: return QColor(0xff, 0xff, 0xff);
        case DemoScreen::App::chat: return QColor(0xf6, 0xf5, 0xf4);
        }
        return Qt::white;
    }

    // Strings drawn through here are exactly what lands in m_lines; blank or whitespace-only
    // strings are drawn but not recorded. Line numbers drawn directly with drawText are never
    // recorded.
    void text(const QRectF& rect, const QString& s, int flags = Qt::AlignLeft | Qt::AlignVCenter)
    {
        p.drawText(rect, flags | Qt::TextSingleLine, s);
        if (!s.trimmed().isEmpty())
            m_lines << s;
    }

    QString title() const
    {
        // The variant picks a file, article or channel modulo the list's length, so any variant
        // stays in range.
        switch (w.app) {
        case DemoScreen::App::editor: {
            const auto& file = DemoTexts::sourceFiles().at(w.variant % DemoTexts::sourceFiles().size());
            return file.name + QStringLiteral(" (") + file.folder + QStringLiteral(") - Text Editor");
        }
        case DemoScreen::App::terminal: return QStringLiteral("dana@workstation: ~/src/ledger");
        case DemoScreen::App::browser:
            return DemoTexts::articles().at(w.variant % DemoTexts::articles().size()).title + QStringLiteral(" - Mozilla Firefox");
        case DemoScreen::App::chat:
            return DemoTexts::chatChannels().at(w.variant % DemoTexts::chatChannels().size()) + QStringLiteral(" - Fractal");
        }
        return QString();
    }

    void paintTitleBar(const QRectF& bar)
    {
        QColor fill = isDark() ? QColor(0x30, 0x2a, 0x40) : QColor(0xeb, 0xeb, 0xeb);
        if (!m_isFront)
            fill = isDark() ? QColor(0x3a, 0x36, 0x44) : QColor(0xf4, 0xf4, 0xf4);
        p.fillRect(bar, fill);
        p.setPen(isDark() ? QColor(0xee, 0xee, 0xee) : QColor(m_isFront ? 0x2e : 0x8a, m_isFront ? 0x34 : 0x8a, m_isFront ? 0x36 : 0x8a));
        p.setFont(uiFont(true));
        // 90 units are kept clear on each side; the right-hand margin holds the three buttons.
        text(bar.adjusted(90, 0, -90, 0), title(), Qt::AlignCenter);
        // Minimise, maximise and close at the right end.
        p.setPen(Qt::NoPen);
        // The buttons sit 70, 46 and 22 units left of the bar's right edge; only the last one is
        // coloured, and only on the front window.
        for (int i = 0; i < 3; ++i) {
            p.setBrush(i == 2 && m_isFront ? QColor(0xe0, 0x1b, 0x24) : QColor(isDark() ? 0x55 : 0xd0, isDark() ? 0x50 : 0xd0, isDark() ? 0x60 : 0xd0));
            p.drawEllipse(QPointF(bar.right() - 70 + i * 24, bar.center().y()), 7, 7);
        }
    }

    void paintEditor(const QRectF& area)
    {
        const auto& files = DemoTexts::sourceFiles();
        const auto& file = files.at(w.variant % files.size());
        // The sidebar is at most 190 units wide, or a quarter of the window when that is less.
        const double sidebarWidth = std::min(190.0, area.width() * 0.25);
        const QRectF sidebar(area.left(), area.top(), sidebarWidth, area.height());
        p.fillRect(sidebar, QColor(0xef, 0xef, 0xef));
        p.setFont(uiFont());
        for (int i = 0; i < files.size(); ++i) {
            const QRectF row(sidebar.left() + 12, sidebar.top() + 10 + i * 26, sidebar.width() - 20, 24);
            if (i == w.variant % files.size())
                p.fillRect(row.adjusted(-6, 0, 6, 0), QColor(0xd8, 0xe4, 0xf6));
            p.setPen(QColor(0x30, 0x30, 0x30));
            text(row, files.at(i).name);
        }

        const double statusHeight = 26;
        const QRectF status(sidebar.right(), area.bottom() - statusHeight, area.width() - sidebarWidth, statusHeight);
        const QRectF code(sidebar.right(), area.top() + 6, area.width() - sidebarWidth, area.height() - statusHeight - 6);
        const int typed = std::clamp(w.progress, 1, int(file.lines.size()));
        const int rows = rowsIn(code.height(), kMonoLineHeight);
        const int first = std::max(0, typed - rows);
        p.setFont(monoFont());
        for (int row = 0; row < rows && first + row < typed; ++row) {
            const int lineIndex = first + row;
            const double y = code.top() + row * kMonoLineHeight;
            p.setPen(QColor(0x9a, 0x9a, 0x9a));
            p.drawText(QRectF(code.left(), y, 40, kMonoLineHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(lineIndex + 1));
            const QString& line = file.lines.at(lineIndex);
            p.setPen(lineColor(line));
            text(QRectF(code.left() + 52, y, code.width() - 56, kMonoLineHeight), line);
            // The caret follows the last typed line, and only in the front window.
            if (lineIndex == typed - 1 && m_isFront) {
                const double x = code.left() + 52 + QFontMetricsF(monoFont()).horizontalAdvance(line);
                p.fillRect(QRectF(x + 1, y + 2, 1.5, kMonoLineHeight - 4), QColor(0x1c, 0x71, 0xd8));
            }
        }
        p.fillRect(status, QColor(0xf0, 0xf0, 0xf0));
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.setFont(uiFont());
        text(status.adjusted(12, 0, -12, 0),
             QStringLiteral("Ln ") + QString::number(typed) + QStringLiteral(", Col ")
                 + QString::number(file.lines.at(typed - 1).size() + 1) + QStringLiteral("    C++    UTF-8    Spaces: 4"));
    }

    // Colours a line by the start of its trimmed text: comments, lines starting with "#" and a few
    // keywords each get their own colour, and anything else is dark.
    static QColor lineColor(const QString& line)
    {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1String("//")))
            return QColor(0x6a, 0x99, 0x55);
        if (t.startsWith(QLatin1Char('#')))
            return QColor(0x86, 0x3b, 0x9a);
        if (t.startsWith(QLatin1String("return")) || t.startsWith(QLatin1String("if ")) || t.startsWith(QLatin1String("for ")))
            return QColor(0x1a, 0x5f, 0xb4);
        return QColor(0x24, 0x24, 0x24);
    }

    void paintTerminal(const QRectF& area)
    {
        const auto& blocks = DemoTexts::shellBlocks();
        QStringList log;
        // The log is rebuilt on every paint from `progress` blocks, starting at block `variant`
        // and wrapping around the list. Each "$ " line gets the prompt in front, and a bare prompt
        // ends the log.
        for (int i = 0; i < w.progress; ++i) {
            for (QString line : blocks.at((w.variant + i) % blocks.size())) {
                if (line.startsWith(QLatin1String("$ ")))
                    line = kPrompt + line.mid(2);
                log << line;
            }
        }
        log << kPrompt;
        const QRectF inner = area.adjusted(10, 6, -10, -6);
        const int rows = rowsIn(inner.height(), kMonoLineHeight);
        // Shows only the tail that fits, like a terminal scrolled to the bottom.
        const int first = std::max<int>(0, int(log.size()) - rows);
        p.setFont(monoFont());
        for (int i = first; i < log.size(); ++i) {
            const double y = inner.top() + (i - first) * kMonoLineHeight;
            const QString& line = log.at(i);
            // Prompt lines are green and output is light grey.
            p.setPen(line.startsWith(kPrompt) ? QColor(0x8f, 0xf0, 0xa4) : QColor(0xde, 0xdd, 0xda));
            text(QRectF(inner.left(), y, inner.width(), kMonoLineHeight), line);
            // A block cursor after the final prompt, in the front window only.
            if (i == log.size() - 1 && m_isFront) {
                const double x = inner.left() + QFontMetricsF(monoFont()).horizontalAdvance(line);
                p.fillRect(QRectF(x, y + 2, 8, kMonoLineHeight - 4), QColor(0xde, 0xdd, 0xda));
            }
        }
    }

    void paintBrowser(const QRectF& area)
    {
        const auto& articles = DemoTexts::articles();
        const auto& article = articles.at(w.variant % articles.size());
        const QRectF tabs(area.left(), area.top(), area.width(), 34);
        p.fillRect(tabs, QColor(0xe3, 0xe3, 0xe8));
        p.setFont(uiFont());
        // Three tabs, each at most 230 units wide, showing the current article and the two after
        // it.
        const double tabWidth = std::min(230.0, tabs.width() / 3);
        for (int i = 0; i < 3; ++i) {
            const auto& tabArticle = articles.at((w.variant + i) % articles.size());
            const QRectF tab(tabs.left() + 8 + i * (tabWidth + 4), tabs.top() + 4, tabWidth, tabs.height() - 4);
            if (i == 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawRoundedRect(tab, 6, 6);
            }
            p.setPen(QColor(0x20, 0x20, 0x28));
            // Titles are elided to fit the tab, and the recorded text is the elided string,
            // ellipsis included.
            text(tab.adjusted(12, 0, -8, 0), QFontMetricsF(uiFont()).elidedText(tabArticle.title, Qt::ElideRight, tab.width() - 20));
        }
        const QRectF toolbar(area.left(), tabs.bottom(), area.width(), 40);
        p.fillRect(toolbar, Qt::white);
        const QRectF urlBar = toolbar.adjusted(90, 6, -60, -6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf0, 0xf0, 0xf4));
        p.drawRoundedRect(urlBar, 6, 6);
        p.setPen(QColor(0x30, 0x30, 0x38));
        text(urlBar.adjusted(14, 0, -10, 0), article.url);
        p.fillRect(QRectF(area.left(), toolbar.bottom(), area.width(), 1), QColor(0xd0, 0xd0, 0xd8));

        const QRectF page = QRectF(area.left(), toolbar.bottom() + 1, area.width(), area.bottom() - toolbar.bottom() - 1);
        // The text column is at most 760 units wide and centred, with 30 units kept free on each
        // side in narrower windows.
        const double column = std::min(760.0, page.width() - 60);
        const QRectF body(page.center().x() - column / 2, page.top() + 24, column, page.height() - 24);
        const int rows = rowsIn(body.height(), kBodyLineHeight);
        // Reading scrolls a few lines per step; at the end the page rests on its last screenful.
        const int maxFirst = std::max<int>(0, int(article.lines.size()) - rows + 2);
        // With 40 lines and 20 rows, maxFirst is 22, so a progress of 8 (24) stops at 22.
        const int first = std::min(w.progress * 3, maxFirst);
        double y = body.top();
        if (first == 0) {
            p.setFont(font("DejaVu Serif", 28, true));
            p.setPen(QColor(0x10, 0x10, 0x10));
            text(QRectF(body.left(), y, body.width(), 44), article.lines.value(0));
            y += 56;
        }
        p.setFont(bodyFont());
        p.setPen(QColor(0x2a, 0x2a, 0x2a));
        // The bound lets the last row start as low as the body's bottom edge; the content clip
        // cuts off whatever spills past it.
        for (int i = std::max(first, 1); i < article.lines.size() && y + kBodyLineHeight <= body.bottom() + kBodyLineHeight; ++i) {
            text(QRectF(body.left(), y, body.width(), kBodyLineHeight), article.lines.at(i));
            y += kBodyLineHeight;
        }
    }

    void paintChat(const QRectF& area)
    {
        const auto& channels = DemoTexts::chatChannels();
        // The channel list is at most 170 units wide, or 35% of the window when that is less.
        const double listWidth = std::min(170.0, area.width() * 0.35);
        const QRectF list(area.left(), area.top(), listWidth, area.height());
        p.fillRect(list, QColor(0xe8, 0xe6, 0xe3));
        p.setFont(uiFont());
        for (int i = 0; i < channels.size(); ++i) {
            const QRectF row(list.left() + 10, list.top() + 10 + i * 28, list.width() - 16, 26);
            const bool current = i == w.variant % channels.size();
            if (current)
                p.fillRect(row.adjusted(-4, 0, 4, 0), QColor(0xcf, 0xdf, 0xf4));
            p.setPen(QColor(0x30, 0x30, 0x30));
            text(row, channels.at(i));
        }

        const auto& messages = DemoTexts::chatMessages();
        const QRectF input(list.right() + 10, area.bottom() - 46, area.right() - list.right() - 20, 36);
        const QRectF log(list.right() + 12, area.top() + 8, area.right() - list.right() - 22, input.top() - area.top() - 16);
        const double entryHeight = 44;
        // Only as many messages as have arrived and as fit, at 44 units per entry.
        const int shown = std::min(rowsIn(log.height(), entryHeight), w.progress);
        const QFontMetricsF metrics(uiFont());
        for (int k = 0; k < shown; ++k) {
            // Newest at the bottom; message times step back four minutes per message.
            const int index = w.progress - shown + k;
            // The index wraps around the message list, so the chat never runs out of messages.
            const auto& message = messages.at(index % messages.size());
            const double y = log.bottom() - (shown - k) * entryHeight;
            // The newest message carries the capture's own time; with three shown, the times are
            // 8, 4 and 0 minutes before the moment.
            const QString time = m_moment.addSecs(-60 * 4 * (shown - 1 - k)).toLocalTime().toString(QStringLiteral("HH:mm"));
            p.setFont(uiFont(true));
            p.setPen(authorColor(message.author));
            text(QRectF(log.left(), y, log.width(), 20), message.author + QStringLiteral("  ") + time);
            p.setFont(uiFont());
            p.setPen(QColor(0x24, 0x24, 0x24));
            text(QRectF(log.left(), y + 20, log.width(), 20), metrics.elidedText(message.text, Qt::ElideRight, log.width()));
        }
        p.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(input, 8, 8);
        p.setPen(QColor(0x90, 0x90, 0x90));
        // The input placeholder is recorded as text too.
        text(input.adjusted(12, 0, -12, 0), QStringLiteral("Message ") + channels.at(w.variant % channels.size()));
    }

    static QColor authorColor(const QString& author)
    {
        static const QColor colors[] = {QColor(0xc0, 0x1c, 0x28), QColor(0x1a, 0x5f, 0xb4), QColor(0x26, 0xa2, 0x69),
                                        QColor(0x98, 0x41, 0x9a)};
        // Each author keeps one of the four colours, picked from the hash of the name.
        return colors[qHash(author) % std::size(colors)];
    }

    QPainter& p;
    const DemoScreen::Window& w;
    QDateTime m_moment;
    bool m_isFront = false;
    QStringList& m_lines;
};

QImage paintWallpaper(QSize size, double scale)
{
    // Painted at the real screen size rather than in layout units, which is why the hill offsets
    // below are multiplied by the scale.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0.0, QColor(0x1d, 0x35, 0x57));
    sky.setColorAt(0.55, QColor(0x45, 0x7b, 0x9d));
    sky.setColorAt(1.0, QColor(0xe6, 0x9f, 0x66));
    p.fillRect(image.rect(), sky);
    // Two soft hills give the background a shape the encoder has to spend a little on.
    for (int i = 0; i < 2; ++i) {
        QPainterPath hill;
        // The hills rise from 72% and 82% of the height, and the nearer one is more opaque (alpha
        // 120, then 180).
        const double base = size.height() * (0.72 + 0.1 * i);
        hill.moveTo(0, size.height());
        hill.lineTo(0, base);
        hill.cubicTo(size.width() * 0.3, base - 160 * scale, size.width() * 0.6, base + 90 * scale, size.width(), base - 40 * scale);
        hill.lineTo(size.width(), size.height());
        hill.closeSubpath();
        p.fillPath(hill, QColor(0x1b, 0x2a, 0x3a, 120 + 60 * i));
    }
    return image;
}
}

// The layout width keeps the screen's aspect ratio at height 1080: 2560x1440 gives 1920x1080 and a
// scale of 1.333. The max guards against a height of 0.
DemoScreen::DemoScreen(QSize screenSize)
    : m_screenSize(screenSize)
    , m_layoutSize(kLayoutHeight * screenSize.width() / std::max(1, screenSize.height()), kLayoutHeight)
    , m_scale(screenSize.height() / kLayoutHeight)
    , m_wallpaper(paintWallpaper(screenSize, m_scale))
{
}

DemoScreen::Frame DemoScreen::render(const Scene& scene) const
{
    Frame frame;
    // Each frame starts from a copy, so the stored wallpaper stays unpainted for the next render.
    frame.image = m_wallpaper.copy();
    QPainter p(&frame.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on, coordinates are layout units.
    p.scale(m_scale, m_scale);

    const QRectF bar(0, 0, m_layoutSize.width(), kTopBarHeight);
    p.fillRect(bar, QColor(0x12, 0x12, 0x14));
    p.setPen(QColor(0xf0, 0xf0, 0xf0));
    p.setFont(uiFont(true));
    const QString activities = QStringLiteral("Activities");
    // The C locale keeps day and month names the same on every machine.
    const QString clock = QLocale::c().toString(scene.moment.toLocalTime(), QStringLiteral("ddd MMM d  HH:mm"));
    p.drawText(bar.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, activities);
    p.drawText(bar, Qt::AlignCenter, clock);
    const QString status = QStringLiteral("EN   100%");
    p.drawText(bar.adjusted(0, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter, status);
    // Top-bar strings are recorded directly, left, centre, right, ahead of every window's strings.
    frame.lines << activities << clock << status;

    for (int i = 0; i < scene.windows.size(); ++i)
        WindowPainter(p, scene.windows.at(i), scene.moment, i == scene.windows.size() - 1, frame.lines).paint();
    p.end();
    return frame;
}

QString DemoScreen::identifierOf(App app)
{
    switch (app) {
    case App::editor: return QStringLiteral("org.gnome.TextEditor");
    case App::terminal: return QStringLiteral("org.gnome.Terminal");
    case App::browser: return QStringLiteral("firefox");
    case App::chat: return QStringLiteral("org.gnome.Fractal");
    }
    return QString();
}

QRectF DemoScreen::homeFrame(App app, QSizeF layout)
{
    // Fractions of the layout's width and height, with fixed tops below the top bar for three of
    // the four; WorkDay shifts these frames and keeps them on the screen.
    const double w = layout.width();
    const double h = layout.height();
    switch (app) {
    case App::editor: return QRectF(0.03 * w, 56, 0.55 * w, 0.66 * h);
    case App::terminal: return QRectF(0.36 * w, 0.48 * h, 0.46 * w, 0.47 * h);
    case App::browser: return QRectF(0.20 * w, 64, 0.56 * w, 0.84 * h);
    case App::chat: return QRectF(0.66 * w, 84, 0.31 * w, 0.70 * h);
    }
    return QRectF();
}

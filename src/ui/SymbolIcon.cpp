/*
 * Turns a symbol name into a tinted pixmap. It tries the theme icon names listed for the symbol in
 * order, falls back to a bundled SVG resource, scales the result to the device size and recolours
 * it. Results are kept in the shared pixmap cache, keyed by symbol, size, colour, ratio and theme
 * name. The icon engine draws through the same cached path at paint time, so an icon follows the
 * disabled state and device ratio of wherever it is painted.
 */
#include "ui/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace {
const QHash<QString, QStringList>& themeTable()
{
    // A symbol with an empty list, or one not listed at all, has no theme candidates and can only
    // come from a bundled drawing.
    static const QHash<QString, QStringList> table{
        {"folder", {"folder-symbolic", "folder"}},
        {"gear", {"preferences-system-symbolic", "emblem-system-symbolic"}},
        {"eye.slash", {"view-conceal-symbolic"}},
        {"externaldrive", {"drive-harddisk-symbolic", "drive-harddisk"}},
        {"brain.head.profile", {}},
        {"star", {"starred-symbolic", "non-starred-symbolic"}},
        {"trash", {"user-trash-symbolic", "edit-delete"}},
        {"trash.fill", {"user-trash-full-symbolic", "user-trash-symbolic", "edit-delete"}},
        {"location.circle", {"find-location-symbolic", "mark-location-symbolic"}},
        {"chevron.compact.backward", {"go-previous-symbolic", "go-previous"}},
        {"chevron.compact.forward", {"go-next-symbolic", "go-next"}},
        {"chevron.forward", {"go-next-symbolic", "go-next"}},
        {"chevron.forward.2", {"go-last-symbolic", "go-last"}},
        {"backward.end.fill", {"go-first-symbolic", "go-first"}},
        {"backward.fill", {"media-seek-backward-symbolic", "media-seek-backward"}},
        {"backward.frame.fill", {"media-skip-backward-symbolic", "media-skip-backward"}},
        {"calendar", {"x-office-calendar-symbolic", "x-office-calendar"}},
        {"pause.fill", {"media-playback-pause-symbolic", "media-playback-pause"}},
        {"play.fill", {"media-playback-start-symbolic", "media-playback-start"}},
        {"camera.fill", {"camera-photo-symbolic", "camera-photo"}},
        {"doc.text.fill", {"text-x-generic-symbolic", "text-x-generic"}},
        {"gearshape.fill", {"emblem-system-symbolic", "preferences-system"}},
        {"checkmark.circle.fill", {"emblem-ok-symbolic", "emblem-default"}},
        {"xmark", {"window-close-symbolic", "window-close"}},
        {"magnifyingglass", {"edit-find-symbolic", "edit-find"}},
        {"arrowtriangle.backward.fill", {"pan-start-symbolic"}},
        {"arrowtriangle.forward.fill", {"pan-end-symbolic"}},
        {"circle", {}},
        {"circle.fill", {"media-record-symbolic"}},
        {"circle.inset.filled", {"media-record-symbolic"}},
        {"exclamationmark.triangle.fill", {"dialog-warning-symbolic", "dialog-warning"}},
        {"arrow.down", {"go-down-symbolic", "go-down"}},
    };
    return table;
}

QString bundledPath(const QString& symbol)
{
    return QStringLiteral(":/symbols/") + symbol + QStringLiteral(".svg");
}

// The bundled drawings are black shapes with white cut-outs: darkness becomes coverage.
void tintByDarkness(QImage& image, const QColor& color)
{
    const QRgb tint = color.rgb();
    const int tintAlpha = color.alpha();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            if (alpha == 0)
                continue;
            // Premultiplied: the gray of an opaque pixel is its channel divided by alpha.
            const int gray = qGray(p) * 255 / alpha;
            // Coverage is darkness times alpha, scaled by the tint's alpha. Opaque black gives the
            // full tint alpha, opaque white gives 0, and a black pixel at alpha 128 gives 128 with
            // an opaque tint.
            const int coverage = alpha * (255 - gray) / 255 * tintAlpha / 255;
            line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), coverage));
        }
    }
}

void tintKeepingShape(QImage& image, const QColor& color)
{
    QPainter painter(&image);
    // Source-in keeps each pixel's alpha and replaces its colour, so a theme icon keeps its
    // outline and antialiasing in one flat colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString symbol, QColor color) : m_symbol(std::move(symbol)), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        const int side = std::min(rect.width(), rect.height());
        const QPixmap pm = SymbolIcon::pixmap(m_symbol, side, color, ratio);
        // Draws a square of the shorter side centred in the rectangle: in 40×24 at the origin that
        // is 24×24 at (8,0).
        const QRect target(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(target, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The new pixmap has ratio 1, so the symbol is drawn at the asked size in device pixels on
        // a transparent background.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol, m_color); }
    QString key() const override { return QStringLiteral("quillot-symbol"); }

private:
    QString m_symbol;
    QColor m_color;
};
}

namespace SymbolIcon {

// The symbol drawn anew, from the theme or the bundled drawing.
static QPixmap draw(const QString& symbol, int logicalSize, const QColor& color, qreal devicePixelRatio);

QStringList themeNames(const QString& symbol)
{
    return themeTable().value(symbol);
}

bool hasBundledDrawing(const QString& symbol)
{
    return QFile::exists(bundledPath(symbol));
}

QStringList knownSymbols()
{
    QStringList out = themeTable().keys();
    out.sort();
    return out;
}

// Looks the pixmap up under a key of symbol, logical size, colour as eight hex ARGB digits, ratio
// and theme name, so a recolour or theme switch draws anew. It draws only on a miss.
QPixmap pixmap(const QString& symbol, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // Drawing one looks through the icon theme's folders and renders an SVG: a millisecond or
    // two, for every button at every paint of a window without this.
    const QString key = QStringLiteral("quillot-symbol:%1:%2:%3:%4:%5")
                            .arg(symbol)
                            .arg(logicalSize)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio)
                            .arg(QIcon::themeName());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap drawn = draw(symbol, logicalSize, color, devicePixelRatio);
    // A failed draw is not cached, so a symbol with no drawing is looked for again at each call.
    if (!drawn.isNull())
        QPixmapCache::insert(key, drawn);
    return drawn;
}

QPixmap draw(const QString& symbol, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // The side in device pixels is rounded up and is at least 1: 16 logical pixels at ratio 1.25
    // give 20, and at 1.5 give 24.
    const int side = std::max(1, int(std::ceil(logicalSize * devicePixelRatio)));
    QImage image;
    bool fromTheme = false;
    // The first listed name that the theme has and that renders non-null wins.
    for (const QString& name : themeNames(symbol)) {
        if (!QIcon::hasThemeIcon(name))
            continue;
        image = QIcon::fromTheme(name).pixmap(QSize(logicalSize, logicalSize), devicePixelRatio).toImage();
        fromTheme = !image.isNull();
        if (fromTheme)
            break;
    }
    if (!fromTheme) {
        if (!hasBundledDrawing(symbol))
            return {};
        image = QIcon(bundledPath(symbol)).pixmap(QSize(logicalSize, logicalSize), devicePixelRatio).toImage();
        if (image.isNull())
            return {};
    }
    // The tint routines read and write QRgb pixels directly, so the image is put in premultiplied
    // ARGB32 and its ratio reset. The rescale then works in plain pixels, covering a source
    // returned at a size other than asked.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    if (image.size() != QSize(side, side))
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Theme icons keep their own shape and take a flat colour, while bundled drawings turn their
    // darkness into the tint's coverage.
    if (fromTheme)
        tintKeepingShape(image, color);
    else
        tintByDarkness(image, color);
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon icon(const QString& symbol, const QColor& color)
{
    // The icon draws lazily through the engine, at whatever size and ratio it is painted.
    return QIcon(new SymbolIconEngine(symbol, color));
}

}

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The monochrome symbols the views name ("trash.fill", "circle.inset.filled", ...). Each is
// taken from the desktop's icon theme under its freedesktop name when the theme has it, else
// from the SVG bundled in resources/symbols, so every symbol also shows on a bare system.
// Symbols are drawn in one colour, like text. The icon theme is the platform's to set up, when
// it is made (before any window): a theme set up later would turn the symbols already shown
// into others at their next drawing.
namespace SymbolIcon {

// The icon-theme names tried for a symbol, best first; empty for an unknown symbol.
QStringList themeNames(const QString& symbol);
// Whether a bundled drawing exists for the symbol.
bool hasBundledDrawing(const QString& symbol);
// Every symbol with a bundled drawing.
QStringList knownSymbols();

// The symbol `logicalSize` pixels square in `color`, sharp at the device pixel ratio.
// A null pixmap for an unknown symbol.
QPixmap pixmap(const QString& symbol, int logicalSize, const QColor& color, qreal devicePixelRatio);
// An icon that draws the symbol in `color` at whatever size it is asked for.
QIcon icon(const QString& symbol, const QColor& color);

}

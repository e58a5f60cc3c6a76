#pragma once

// The application's symbols: our own SVG drawings, compiled in, drawn in the
// asked colour at the asked point size. Code names a symbol through
// symbol(…) with a literal name so that a test can find every name used and check that it
// resolves. An unknown name draws a visible placeholder and logs once.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace palomir::style {

// A symbol name as written in code.
inline QString symbol(const char* name) { return QString::fromLatin1(name); }

class SymbolCatalog {
  public:
    // Whether the catalog holds a drawing of that name.
    static bool contains(const QString& name);
    // Every name the catalog holds.
    static QStringList names();
    // Draws the symbol, or the placeholder, fitted and centred in `rect` in `color`.
    static void paint(QPainter& painter, const QString& name, const QRectF& rect,
                      const QColor& color);
    // The symbol as an image of `points` square at `ratio` pixels per point.
    static QImage image(const QString& name, double points, const QColor& color, double ratio = 1);
};

}  // namespace palomir::style

/*
 * Renders named SVG drawings from the application's resources as images in a single colour. paint
 * centres the result of image in a rectangle. An unknown name is logged and drawn as a magenta
 * placeholder, so a mistake is visible but does not stop the drawing. No image is kept, so every
 * call loads and renders its drawing again.
 */
#include "palomir/style/symbol_catalog.hpp"

#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QSvgRenderer>

namespace palomir::style {
namespace {

Q_LOGGING_CATEGORY(symbolLog, "palomir.style.symbols")

QString pathOf(const QString& name) {
    return QStringLiteral(":/palomir/style/symbols/%1.svg").arg(name);
}

// Warns once per name for the life of the process, since painting may ask for the same name on
// every frame. The mutex guards the shared set.
void noteUnknown(const QString& name) {
    static QMutex mutex;
    static QSet<QString> reported;
    QMutexLocker lock(&mutex);
    if (reported.contains(name)) return;
    reported.insert(name);
    qCWarning(symbolLog) << "unknown symbol" << name;
}

}  // namespace

// The placeholder has a drawing of its own but is not a symbol, so asking for it by name counts as
// unknown.
bool SymbolCatalog::contains(const QString& name) {
    return name != QLatin1String("placeholder") && QFile::exists(pathOf(name));
}

QStringList SymbolCatalog::names() {
    QStringList result;
    for (const QString& file :
         QDir(QStringLiteral(":/palomir/style/symbols")).entryList({"*.svg"})) {
        const QString name = file.chopped(4);
        if (name != QLatin1String("placeholder")) result << name;
    }
    return result;
}

void SymbolCatalog::paint(QPainter& painter, const QString& name, const QRectF& rect,
                          const QColor& color) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double side = std::min(rect.width(), rect.height());
    const QImage drawn = image(name, side, color, ratio);
    painter.drawImage(QPointF(rect.center().x() - side / 2, rect.center().y() - side / 2), drawn);
}

QImage SymbolCatalog::image(const QString& name, double points, const QColor& color, double ratio) {
    const bool known = contains(name);
    if (!known) noteUnknown(name);
    // Rounds up, so 15 points at a ratio of 1.25 make 19 pixels. The minimum of 1 avoids a null
    // image, which cannot be painted on.
    const int pixels = std::max(1, int(std::ceil(points * ratio)));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QSvgRenderer renderer(pathOf(known ? name : QStringLiteral("placeholder")));
    {
        QPainter p(&result);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
        // The drawings are black; their coverage takes the asked colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(result.rect(), known ? color : QColor(255, 0, 255));
    }
    // Set only after painting, because a painter opened on an image with a ratio would scale the
    // pixel coordinates used above.
    result.setDevicePixelRatio(ratio);
    return result;
}

}  // namespace palomir::style

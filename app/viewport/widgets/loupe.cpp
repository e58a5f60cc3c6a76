/*
 * Paints a glass tile with a magnified sample in its middle. The setters keep the sample and ring
 * size and ask for a repaint only on a real change. paintEvent draws shadow and tint directly,
 * then builds the content square in a layer, fades that with a cached mask and places it clipped
 * inside the tile. The geometry constants depend on each other and on the sizes in the class, so
 * they have to change together.
 */
#include "palomir/viewport/loupe.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/frame_conversion.hpp"

namespace palomir::viewport {
namespace {

// The inset links the two squares and their corners: 156 - 2 * 6 = 144 for the content side and 24
// - 6 = 18 for its radius, which keeps the corners concentric.
constexpr double kInset = 6;
constexpr double kTileRadius = 24;
constexpr double kContentRadius = 18;
constexpr double kMaskInset = 8;
constexpr double kMaskBlur = 7;
constexpr double kShadowBlur = 16;
constexpr double kShadowDrop = 6;
constexpr double kSmallestRing = 6;

// The four arms run from 5 to 20 points from the centre, leaving the sampled spot itself
// uncovered. The path is stroked dark at 3 points and then white at 1, so a dark point remains on
// both sides and the cross shows on light and dark pictures.
void paintCrosshair(QPainter& p, QPointF centre) {
    QPainterPath path;
    const auto segment = [&](QPointF a, QPointF b) {
        path.moveTo(centre + a);
        path.lineTo(centre + b);
    };
    segment({5, 0}, {20, 0});
    segment({-5, 0}, {-20, 0});
    segment({0, 5}, {0, 20});
    segment({0, -5}, {0, -20});
    for (const auto& [color, width] :
         {std::pair{style::blackAt(0.55), 3.0}, std::pair{QColor(Qt::white), 1.0}}) {
        QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.strokePath(path, pen);
    }
}

// A circle of diameter d with a 1 pt border inside its edge.
void ringInside(QPainter& p, QPointF centre, double d, const QColor& color) {
    const QRectF frame(centre.x() - d / 2, centre.y() - d / 2, d, d);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the ellipse shrinks by half the pen width on each side to keep
    // the border within d.
    p.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The loupe says nothing to assistive technology.
class HiddenLoupe : public QAccessibleWidget {
  public:
    explicit HiddenLoupe(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// The key has to equal the class name with its namespace as the meta-object reports it, or the
// loupe gets Qt's default interface and becomes visible to assistive technology.
QAccessibleInterface* loupeFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("palomir::viewport::Loupe") && object && object->isWidgetType())
        return new HiddenLoupe(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

Loupe::Loupe(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(loupeFactory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the loupe its full size even where no layout applies the size hint.
    resize(sizeHint());
    follow();
}

// The bottom has 6 points more than the other sides, matching kShadowDrop, since the shadow is
// shifted down by that much. The widget thus becomes 156 + 48 = 204 wide and 156 + 54 = 210 high.
QMargins Loupe::shadowMargins() { return QMargins(24, 24, 24, 30); }

QSize Loupe::sizeHint() const {
    return QSize(static_cast<int>(kTileSize), static_cast<int>(kTileSize)).grownBy(shadowMargins());
}

QRectF Loupe::tileRect() const {
    const QMargins m = shadowMargins();
    return QRectF(m.left(), m.top(), kTileSize, kTileSize);
}

void Loupe::setPicture(std::optional<QImage> picture) {
    // Conversion comes before the comparison because picture_ holds the converted image; a float
    // picture compared directly would differ in format and count as new each time.
    if (picture && (picture->format() == QImage::Format_RGBA16FPx4 ||
                    picture->format() == QImage::Format_RGBA32FPx4))
        picture = convertForDisplay(*picture);
    // The same pixels again (a draft that has not reached the frame yet)
    // leave the loupe as it is drawn.
    if (picture.has_value() == picture_.has_value() && (!picture || *picture == *picture_)) return;
    picture_ = std::move(picture);
    update();
}

void Loupe::setSampleDiameter(double diameter) {
    if (diameter == sampleDiameter_) return;
    sampleDiameter_ = diameter;
    update();
}

bool Loupe::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) follow();
    return QWidget::event(event);
}

// Called again on reparenting and polishing, when another context may apply; the old connection
// goes first so that one change does not trigger several updates.
void Loupe::follow() {
    disconnect(following_);
    if (style::ViewContext* context = style::ViewContext::of(this))
        following_ =
            connect(context, &style::ViewContext::changed, this, qOverload<>(&QWidget::update));
    update();
}

// Rebuilds the mask only when pixel size or scale differs from the cached one. The returned
// reference is to the member, so a later call with other arguments replaces its content.
const QImage& Loupe::contentMask(QSize pixels, double ratio) {
    if (contentMask_.size() == pixels && contentMask_.devicePixelRatio() == ratio)
        return contentMask_;
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        const QRectF content(0, 0, kContentSize, kContentSize);
        m.fillPath(
            style::continuousRoundedRect(
                content.adjusted(kMaskInset, kMaskInset, -kMaskInset, -kMaskInset), kContentRadius),
            Qt::white);
    }
    // The blur works on pixels, so its radius in points is multiplied by the scale: 7 becomes 14
    // at ratio 2. The ratio is then set on the result, because the cache check above compares it.
    contentMask_ = style::blurImage(mask, kMaskBlur * ratio);
    contentMask_.setDevicePixelRatio(ratio);
    return contentMask_;
}

void Loupe::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    const QPainterPath tileShape = style::continuousRoundedRect(tile, kTileRadius);
    style::paintShadow(painter, tileShape, style::blackAt(0.3), kShadowBlur,
                       QPointF(0, kShadowDrop));
    QColor tint = theme.cardFill();
    // Replaces the alpha of the theme's fill rather than scaling it, so the glass has the same
    // strength in every theme.
    tint.setAlphaF(0.35f);
    painter.fillPath(tileShape, tint);

    // The content square's stack, drawn into a layer so that the soft mask
    // fades all of it towards the edge.
    const double ratio = devicePixelRatioF();
    const QRectF content(0, 0, kContentSize, kContentSize);
    QImage layer((content.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.fillRect(content, style::blackAt(0.25));
        if (picture_ && !picture_->isNull()) {
            // Each sample pixel becomes a sharp-edged square.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // The whole picture is stretched to the content square whatever its size: 27 pixels
            // across become squares of 144 / 27, about 5.3 points.
            p.drawImage(content, *picture_, QRectF(picture_->rect()));
        }
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = content.center();
        // At odd display scales a 1 pt line on the centre would straddle two
        // pixel rows and turn grey: the cross moves by half a pixel to stay sharp.
        const double snap = std::lround(ratio) % 2 == 1 ? 0.5 / ratio : 0.0;
        paintCrosshair(p, centre + QPointF(snap, snap));
        if (sampleDiameter_ > 0) {
            // The dark ring is 2 points wider, so it lies just outside the white one: for d = 10
            // white spans diameters 8 to 10 and dark 10 to 12. Small positive diameters are drawn
            // as 6.
            const double d = std::max(sampleDiameter_, kSmallestRing);
            ringInside(p, centre, d + 2, style::blackAt(0.5));
            ringInside(p, centre, d, style::whiteAt(0.9));
        }
        // DestinationIn keeps what is already drawn in proportion to the mask's alpha. It must
        // come last in the layer, as anything painted afterwards would not fade.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(content, contentMask(layer.size(), ratio));
    }
    const QRectF square = tile.adjusted(kInset, kInset, -kInset, -kInset);
    // The square has the layer's size in points, so the layer is placed without scaling; the clip
    // trims what is left at its corners to the rounded shape.
    painter.setClipPath(style::continuousRoundedRect(square, kContentRadius));
    painter.drawImage(square, layer);
}

}  // namespace palomir::viewport

/*
 * Draws a clickable tile showing a look's picture above its name, and applies the look through the
 * model when clicked. Changes of preset or version pass through restart(), which compares a key
 * built from both with the last one rendered and starts a coroutine only when they differ. The
 * coroutine stores its result in preview_ and asks for a repaint, so painting never waits for a
 * render. Nothing is rendered until the tile is first shown.
 */
#include "palomir/library/look_tiles.hpp"

#include <QEvent>
#include <QPainter>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

LookTile::LookTile(LibraryModel& model, palomir::v1::Preset preset, std::optional<QString> version,
                   QWidget* parent)
    : QAbstractButton(parent),
      model_(&model),
      preset_(std::move(preset)),
      version_(std::move(version)) {
    follower_.follow(this, [this] { update(); });
    setObjectName(QString::fromStdString(preset_.preset_id()));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The look goes to whatever the commands act on.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->looks().applyPreset(preset_, std::nullopt);
    });
}

// The repaint is needed even when restart() finds the key unchanged, because the name may differ
// under the same preset id.
void LookTile::setPreset(const palomir::v1::Preset& preset) {
    preset_ = preset;
    setObjectName(QString::fromStdString(preset_.preset_id()));
    restart();
    update();
}

void LookTile::setVersion(const std::optional<QString>& version) {
    version_ = version;
    restart();
}

// Preset "warm" at version "3" gives "warm/3". A missing version gives "warm/", the same key as an
// empty one. Other changes to the preset don't alter the key, so they start no render.
QString LookTile::previewKey() const {
    return QString::fromStdString(preset_.preset_id()) + QLatin1Char('/') +
           version_.value_or(QString());
}

std::uint32_t LookTile::longEdge(double scale) { return std::uint32_t(scale * kLongEdgePoints); }

void LookTile::restart() {
    // Nothing before the first show, which knows the display's scale.
    if (!renderedKey_) return;
    const QString key = previewKey();
    if (key == *renderedKey_) return;
    // The key is recorded before the render starts, since render() compares its own key with this
    // one when it resumes.
    renderedKey_ = key;
    rendering_.cancel();
    // Without a version there is nothing to render, so the old picture is dropped at once. With
    // one, the old picture stays up until the new result arrives.
    if (!version_) {
        preview_.reset();
        update();
        return;
    }
    ++renders_;
    rendering_ = scope_.start(render(key, preset_, *version_, longEdge(devicePixelRatioF())));
}

// Key, preset and version are taken by value so that the coroutine holds its own copies across the
// wait, whatever the tile's setters do meanwhile.
client::Task<> LookTile::render(QString key, palomir::v1::Preset preset, QString version,
                                std::uint32_t edge) {
    if (!model_) co_return;
    std::optional<Thumbnail> preview =
        co_await model_->looks().lookPreview(std::move(preset), std::move(version), edge);
    const std::stop_token stop = co_await client::currentStopToken();
    // A render of a key no longer current never replaces a newer one.
    if (stop.stop_requested() || renderedKey_ != key) co_return;
    // An empty result is stored too, and the tile then paints only the well fill.
    preview_ = std::move(preview);
    update();
}

QSize LookTile::sizeHint() const {
    const QFontMetrics metrics(style::Typography::body());
    // The height must match the layout in paintEvent(), which places the name's line at the same
    // kPictureHeight + kSpacing offset.
    return {100, int(kPictureHeight + kSpacing) + metrics.height()};
}

QSize LookTile::minimumSizeHint() const { return {10, sizeHint().height()}; }

bool LookTile::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
            hovering_ = true;
            update();
            break;
        case QEvent::HoverLeave:
            hovering_ = false;
            update();
            break;
        case QEvent::Show:
            if (!renderedKey_) {
                // The first show renders: a key nothing has rendered yet.
                renderedKey_ = QString(QChar(0xFFFF));
                restart();
            }
            break;
        default:
            break;
    }
    return QAbstractButton::event(event);
}

void LookTile::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF picture(0, 0, width(), kPictureHeight);
    const QPainterPath shape = style::continuousRoundedRect(picture, kRadius);
    painter.save();
    painter.setClipPath(shape);
    painter.fillPath(shape, theme.wellFill());
    if (preview_ && !preview_->image.isNull()) {
        // Scaled to fill, the overflow cut off.
        const QSizeF image = preview_->image.size();
        // The larger ratio covers the whole picture area. Were that area 100 by 80, a 200 by 100
        // image would give max(0.5, 0.8) = 0.8 and be drawn 160 by 80, starting at x = 50 - 80 =
        // -30, and the clip would cut 30 from each side.
        const double scale =
            std::max(picture.width() / image.width(), picture.height() / image.height());
        const QSizeF drawn = image * scale;
        const QRectF target(picture.center().x() - drawn.width() / 2,
                            picture.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        painter.drawImage(target, preview_->image);
    }
    painter.restore();
    if (hovering_) {
        painter.setPen(QPen(theme.strongHairline(), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a unit of inset on each side keeps the one-unit outline inside the picture's
        // bounds, and the radius shrinks by the same half to follow the corner.
        painter.drawPath(
            style::continuousRoundedRect(picture.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5));
    }
    // The name as written, on one line, cut at its end.
    painter.setFont(style::Typography::body());
    painter.setPen(hovering_ ? theme.primaryInk() : theme.ink());
    const QFontMetrics metrics(style::Typography::body());
    const QRect name(0, int(kPictureHeight + kSpacing), width(), metrics.height());
    painter.drawText(
        name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metrics.elidedText(QString::fromStdString(preset_.name()), Qt::ElideRight, width()));
}

}  // namespace palomir::library

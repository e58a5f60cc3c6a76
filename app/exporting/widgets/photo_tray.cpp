/*
 * Shows photo tiles in a strip that scrolls sideways, and moves them smoothly from one layout to
 * the next. A resize or a settings change leads to relayout, which notes where the tiles stand,
 * stores the new layout and starts the animator; present then places the tiles for each animator
 * value and refreshes which of them are near the visible part. Photos, tiles and layout places
 * share one index order, and the code relies on it throughout. Images, landed states and marks are
 * passed on to the tiles by photo id.
 */
#include "palomir/exporting/photo_tray.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "palomir/design/sideways_wheel.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace {

// Linear in position and size: t = 0 gives a, t = 1 gives b, and an x going from 100 to 200 is 125
// at t = 0.25.
QRectF between(const QRectF& a, const QRectF& b, double t) {
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

// The strip under the tiles: transparent while the page's backdrop is not
// fully in, so that what lies under the page shows; then filled with the
// backdrop and opaque, so that a scroll moves its pixels instead of painting
// everything under it again.
class TrayStrip final : public QWidget {
  public:
    TrayStrip() { setObjectName(QStringLiteral("trayStrip")); }

    void setOpaque(bool opaque) {
        if (opaque == opaque_) return;
        opaque_ = opaque;
        // The attribute promises Qt that paintEvent covers every exposed pixel, so it must change
        // together with the fill. Setting it while paintEvent returns early would leave stale
        // pixels behind.
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        update();
    }
    bool isOpaque() const { return opaque_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!opaque_) return;
        QPainter(this).fillRect(event->rect(), style::ViewContext::themeOf(this).backdropColor());
    }

  private:
    bool opaque_ = false;
};

}  // namespace

MoreTile::MoreTile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("moreTile"));
    // Lets mouse events pass through to the strip below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MoreTile::setCount(std::int64_t others) {
    // Plain text, not a string of the table.
    text_ = QStringLiteral("+") + QString::number(others);
    setAccessibleName(text_);
    update();
}

void MoreTile::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    style::strokeInside(painter, style::continuousRoundedRect(box, 8), theme.strongHairline(), 1);
    painter.setFont(style::Typography::numeric());
    painter.setPen(theme.ink());
    painter.drawText(box, Qt::AlignCenter, text_);
}

// The strip goes to the scroll area, and the tiles and the more tile are children of the strip, so
// the pointers kept here do not own them. The animator starts at 1, which means that the tiles are
// at their targets before any layout has moved them. count may exceed the number of photos; the
// difference is what the more tile shows.
PhotoTray::PhotoTray(ExportModel& model, std::vector<ExportPhoto> photos, std::int64_t count,
                     const ThumbnailSource& thumbnail, client::Clock& clock,
                     style::FrameTicker& ticker, QWidget* parent)
    : QScrollArea(parent),
      model_(&model),
      photos_(std::move(photos)),
      count_(count),
      ticker_(ticker),
      progress_(ticker, 1.0) {
    setObjectName(QStringLiteral("photoTray"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip's size is set in present from the layout's width, so the scroll area must not
    // resize it.
    setWidgetResizable(false);
    auto* strip = new TrayStrip;
    setWidget(strip);
    // The tray shows what lies behind it (setWidget turns the fill on).
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    for (const ExportPhoto& photo : photos_) {
        auto* tile = new TrayPhoto(model, photo, thumbnail, clock, ticker, strip);
        tiles_.push_back(tile);
    }
    more_ = new MoreTile(strip);
    more_->setCount(count_ - std::int64_t(photos_.size()));
    more_->hide();
    wheel_ = new design::SidewaysWheel(this, ticker);
    // The near flags are brought up to date before onScroll runs, so the callback finds the tiles
    // already told.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        updateNear();
        if (onScroll) onScroll(value);
    });
    connect(&model, &ExportModel::settingsChanged, this, &PhotoTray::relayout);
    connect(&progress_, &style::Animator::valueChanged, this, &PhotoTray::present);
}

PhotoTray::~PhotoTray() = default;

double PhotoTray::offset() const { return horizontalScrollBar()->value(); }

// Gives one shape per photo in the order of photos_, which lets relayout index the result by tile.
std::vector<FramedShape> PhotoTray::shapes() const {
    std::vector<FramedShape> out;
    out.reserve(photos_.size());
    // The frame is read once per photo, as the flights read it.
    for (const ExportPhoto& photo : photos_) {
        out.emplace_back(photo.aspect,
                         model_ ? model_->frame() : std::optional<palomir::v1::PictureFrame>());
    }
    return out;
}

TrayLayout PhotoTray::trayLayout() const {
    std::vector<double> aspects;
    for (const FramedShape& shape : shapes()) aspects.push_back(shape.aspect);
    return TrayLayout(aspects, count_ - std::int64_t(photos_.size()), QSizeF(viewport()->size()));
}

TrayPhoto* PhotoTray::tile(const QString& id) const {
    const auto found = std::find_if(tiles_.begin(), tiles_.end(),
                                    [&](const TrayPhoto* t) { return t->photo().id == id; });
    return found == tiles_.end() ? nullptr : *found;
}

// The cast holds because the constructor installs a TrayStrip and nothing here replaces it.
void PhotoTray::setOpaque(bool opaque) { static_cast<TrayStrip*>(widget())->setOpaque(opaque); }

bool PhotoTray::isOpaque() const { return static_cast<const TrayStrip*>(widget())->isOpaque(); }

void PhotoTray::setImages(const std::map<QString, QImage>& images) {
    for (TrayPhoto* tile : tiles_) {
        const auto found = images.find(tile->photo().id);
        // A photo missing from the map gets nullopt, which clears the image it had; the map is the
        // full state, not a change to it.
        tile->setFlownImage(found == images.end() ? std::nullopt
                                                  : std::optional<QImage>(found->second));
    }
}

void PhotoTray::setLanded(const std::set<QString>& landed) {
    for (TrayPhoto* tile : tiles_) tile->setLanded(landed.contains(tile->photo().id));
}

void PhotoTray::setRun(ExportRun* run) {
    // The old run's connections go first, otherwise its signals would go on refreshing marks that
    // now belong to another run. A null run is allowed and leaves no connections.
    for (const QMetaObject::Connection& c : runConnections_) disconnect(c);
    runConnections_.clear();
    run_ = run;
    if (run) {
        runConnections_.push_back(
            connect(run, &ExportRun::jobChanged, this, &PhotoTray::updateMarks));
        runConnections_.push_back(
            connect(run, &ExportRun::outcomesChanged, this, &PhotoTray::updateMarks));
        // Marks are rebuilt when the run goes away too, so that the tiles do not keep showing its
        // last state.
        runConnections_.push_back(connect(run, &QObject::destroyed, this, &PhotoTray::updateMarks));
    }
    updateMarks();
}

void PhotoTray::updateMarks() {
    for (TrayPhoto* tile : tiles_) tile->setMark(ExportMark(tile->photo().id, run_.data()));
}

void PhotoTray::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

// Shapes are handed to the tiles before the early return, because a shape can change while the
// places stay equal. An equal layout leaves a running animation alone.
void PhotoTray::relayout() {
    const TrayLayout next = trayLayout();
    const std::vector<FramedShape> framed = shapes();
    for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->setShape(framed[i]);
    if (shown_ && *shown_ == next) return;
    const style::ViewContext* context = style::ViewContext::of(this);
    // Tiles move only if a layout was shown before, it had the same number of places and motion is
    // not reduced. Otherwise old and new places could not be paired by index, or should not be
    // animated, and the tiles jump.
    const bool animates = shown_ && shown_->places.size() == next.places.size() &&
                          !(context && context->reduceMotion());
    // From where the tiles stand now, mid-way included.
    const std::vector<QRectF> before = std::move(from_);
    // A moved-from vector has no specified content, so it is cleared before it is filled again or
    // left empty for a jump.
    from_.clear();
    if (animates) {
        const double t = progress_.value().toDouble();
        for (std::size_t i = 0; i < next.places.size(); ++i) {
            const QRectF old = shown_->places[i].translated(shown_->leading, 0);
            // If a tile was on its way from x = 0 to x = 100 and had reached t = 0.5, the new move
            // starts at 50 and not at 100, so an interruption causes no jump.
            from_.push_back(i < before.size() && t < 1 ? between(before[i], old, t) : old);
        }
    }
    // Has to be stored before the animator is touched, since present reads it together with from_.
    shown_ = next;
    if (animates) {
        progress_.setValue(0.0);
        progress_.animateTo(1.0, style::Motion::gentle());
    } else {
        progress_.setValue(1.0);
    }
    present();
}

void PhotoTray::present() {
    if (!shown_) return;
    const TrayLayout& layout = *shown_;
    const double t = progress_.value().toDouble();
    const QSize view = viewport()->size();
    // At least as wide as the viewport, so that a short row still fills the visible area; the
    // height follows the viewport, which leaves nothing to scroll vertically.
    widget()->resize(int(std::max(layout.width, double(view.width()))), view.height());
    auto placeOf = [&](std::size_t i) {
        const QRectF target = layout.places[i].translated(layout.leading, 0);
        // After a jump from_ is empty, so the target is used directly.
        return i < from_.size() && t < 1 ? between(from_[i], target, t) : target;
    };
    for (std::size_t i = 0; i < tiles_.size() && i < layout.places.size(); ++i) {
        tiles_[i]->setPlace(placeOf(i));
    }
    const bool hasMore = std::int64_t(photos_.size()) < count_ && !layout.places.empty();
    more_->setVisible(hasMore);
    // The more tile takes the layout's last place and travels with the same interpolation as the
    // photos.
    if (hasMore) more_->setGeometry(placeOf(layout.places.size() - 1).toAlignedRect());
    updateNear();
}

// Uses the final places rather than the interpolated ones, so a tile's near flag does not flip
// while it travels. Before the first layout there is nothing to compare.
void PhotoTray::updateNear() {
    if (!shown_) return;
    const double scroll = offset();
    const double width = viewport()->width();
    for (std::size_t i = 0; i < tiles_.size() && i < shown_->places.size(); ++i) {
        const QRectF& place = shown_->places[i];
        tiles_[i]->setNear(isNearInTray(shown_->leading, place.x(), place.width(), scroll, width));
    }
}

}  // namespace palomir::exporting

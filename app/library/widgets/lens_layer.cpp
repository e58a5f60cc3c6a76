/*
 * Shows a lens over the library: a dimming backdrop, a band whose content is painted into an image
 * and masked, and a bar with a title and controls. LensLayer holds the kind, geometry and reveal;
 * their setters store the new value and run layOutChildren, which places band and bar from them.
 * The map buttons act on the model's lens directly, while unit choices and timeline fits go back
 * to the layer's moveTimeline, so that a change of unit can morph from the old camera. Clicks the
 * children leave reach the layer and close the lens.
 */
#include "palomir/library/lens_layer.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

QString unitKey(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::year:
            return QStringLiteral("library.lens.unit.year");
        case TimeUnit::month:
            return QStringLiteral("library.lens.unit.month");
        case TimeUnit::day:
            return QStringLiteral("library.lens.unit.day");
        case TimeUnit::hour:
            return QStringLiteral("library.lens.unit.hour");
    }
    return QString();
}

// The 1 × 14 rule between the controls and the close button.
class Divider final : public QWidget {
  public:
    Divider() { setFixedSize(1, 14); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::ViewContext::themeOf(this).strongHairline());
    }
};

}  // namespace

// A morph runs from its start to start + 1, so the distance from the start is the progress itself:
// with a start of 2, an animated phase of 2.25 gives 0.25. Before the start the clamp holds it at
// 0. Without a morph the answer is 1, a change already complete.
double TimelineMotion::progress(double animatedPhase) const {
    if (!morph) return 1;
    return std::clamp(animatedPhase - morph->start, 0.0, 1.0);
}

// --- Controls ---------------------------------------------------------------

LensControls::LensControls(LibraryModel& model, LibraryLens::Kind kind, LensGeometry geometry,
                           MoveTimeline moveTimeline, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      kind_(kind),
      geometry_(geometry),
      moveTimeline_(std::move(moveTimeline)) {
    setObjectName(QStringLiteral("LensControls"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(2);
    // Builds one button and adds it to the row in call order. The symbol also becomes the object
    // name, since that is what LensControls::button looks up.
    const auto button = [layout](const QString& symbol, const char* help,
                                 std::function<void()> action) {
        auto* made = new design::IconButton(symbol, viewString(QString::fromLatin1(help)), false,
                                            28, std::move(action));
        made->setObjectName(symbol);
        layout->addWidget(made, 0, Qt::AlignVCenter);
    };
    if (kind == LibraryLens::Kind::timeline) {
        std::vector<design::SegmentOption> options;
        options.reserve(kAllTimeUnits.size());
        for (TimeUnit unit : kAllTimeUnits)
            options.push_back(
                {QString::number(int(unit)), viewString(unitKey(unit)), std::nullopt});
        // Held weakly, because the picker may ask for its selection after the model is gone; it
        // then gets an empty id.
        const QPointer<LibraryModel> held(&model);
        units_ = new design::SegmentedControl(
            std::move(options),
            [held] {
                return held ? QString::number(int(held->lens().timelineCamera().unit)) : QString();
            },
            [this](const QString& id) { chooseUnit(TimeUnit(id.toInt())); }, false, ticker);
        layout->addWidget(units_, 0, Qt::AlignVCenter);
        layout->addSpacing(6);
        connect(&model.lens(), &LibraryLens::timelineCameraChanged, units_,
                [picker = units_] { picker->selectionChanged(); });
    } else {
        button(style::symbol("minus"), "library.lens.zoomOut", [this] { zoomMap(0.5); });
        button(style::symbol("plus"), "library.lens.zoomIn", [this] { zoomMap(2); });
    }
    button(style::symbol("arrow.up.left.and.arrow.down.right"), "library.lens.fit",
           [this] { fit(); });
    layout->addSpacing(4);
    layout->addWidget(new Divider, 0, Qt::AlignVCenter);
    layout->addSpacing(4);
    button(style::symbol("xmark"), "library.lens.close", [this] { close(); });
    row->setFixedHeight(40);
    auto* card = new design::Card(row, style::capsuleShape());
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Finds a button by the symbol it was named after; null if this kind of lens has none, such as the
// zoom buttons on a timeline.
design::IconButton* LensControls::button(const QString& symbol) const {
    return findChild<design::IconButton*>(symbol);
}

bool LensControls::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void LensControls::chooseUnit(TimeUnit unit) {
    if (!model_ || !moveTimeline_) return;
    // The camera goes to the layer's callback and not to the lens, for setting it there directly
    // would skip the morph.
    const double width = geometry_.size.width();
    moveTimeline_(
        model_->lens().timelineCamera().moved(unit, geometry_.stage().center().x(), width));
}

void LensControls::zoomMap(double factor) {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    // From where a running flight goes, so that quick clicks add up.
    const QSizeF view(geometry_.size.width(), geometry_.lensHeight());
    const map::MapCamera to = lens.mapTarget().zooming(factor, geometry_.stage().center(), view);
    lens.fly(to, std::chrono::milliseconds(320), reduceMotion());
}

void LensControls::fit() {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    if (kind_ == LibraryLens::Kind::timeline) {
        const QRectF stage = geometry_.stage();
        if (const std::optional<TimelineCamera> camera =
                lens.fittedTimelineCamera(stage.left(), stage.right(), geometry_.size.width());
            camera && moveTimeline_)
            moveTimeline_(*camera);
        return;
    }
    lens.fitMap(geometry_.fitArea(), QSizeF(geometry_.size.width(), geometry_.lensHeight()));
}

void LensControls::close() {
    if (model_) model_->closeLens();
}

// --- Band -------------------------------------------------------------------

// The band: glow and lens content drawn into an offscreen image and masked
// there. It takes no clicks itself; those its lens view leaves reach the
// layer, which closes the lens.
class LensLayer::Band final : public QWidget {
  public:
    explicit Band(LensLayer& layer) : QWidget(&layer), layer_(layer) {
        setObjectName(QStringLiteral("LensBand"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), layer_.bandImage());
    }
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }

  private:
    LensLayer& layer_;
};

// --- Layer ------------------------------------------------------------------

LensLayer::LensLayer(LibraryModel& model, LibraryLens::Kind kind, LensGeometry geometry,
                     double reveal, OnOpen onOpen, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      kind_(kind),
      geometry_(geometry),
      reveal_(reveal),
      onOpen_(std::move(onOpen)),
      ticker_(ticker),
      phase_(ticker, 0.0) {
    setObjectName(QStringLiteral("LensLayer"));
    band_ = new Band(*this);
    // moveTimeline sets the morph before it raises timeline_.phase. A finish arriving in between
    // sees start + 1 one ahead of the phase and leaves the new morph alone; after a change from 2
    // to 3 the sum is 2 + 1 = 3 and the morph ends.
    connect(&phase_, &style::Animator::finished, this, [this] {
        // Only the completion of the latest unit change ends its morph.
        if (timeline_.morph && timeline_.morph->start + 1 == timeline_.phase)
            timeline_.morph.reset();
    });
    // Every frame of a unit change redraws the lens content.
    connect(&phase_, &style::Animator::valueChanged, band_, [this] { band_->update(); });
    // rebuildBar must come first, because layOutChildren uses bar_ without a check.
    rebuildBar();
    layOutChildren();
}

LensLayer::~LensLayer() = default;

QWidget* LensLayer::band() const { return band_; }

double LensLayer::backdropOpacity(const style::Theme& theme) {
    return theme.backdropTone() == style::BackdropTone::light ? 0.68 : 0.74;
}

QString LensLayer::title() const {
    return viewString(kind_ == LibraryLens::Kind::timeline ? QStringLiteral("library.lens.timeline")
                                                           : QStringLiteral("library.lens.map"));
}

void LensLayer::setKind(LibraryLens::Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // The other lens's view starts afresh; the timeline's motion stays.
    delete lensView_;
    // The paint goes with the view it was set with. Left in place, it would be drawn under the new
    // kind's mask; until setLensView supplies another, the band shows its glow alone.
    lensPaint_ = nullptr;
    rebuildBar();
    layOutChildren();
    update();
}

void LensLayer::setLensGeometry(LensGeometry geometry) {
    if (geometry == geometry_) return;
    geometry_ = geometry;
    if (controls_) controls_->setGeometryOfLens(geometry);
    layOutChildren();
}

void LensLayer::setReveal(double reveal) {
    if (reveal == reveal_) return;
    reveal_ = reveal;
    layOutChildren();
    update();
}

void LensLayer::setLensView(QWidget* view, LensPaint paint) {
    // Takes over the view: the previous one is deleted first, so the caller must not pass the view
    // that is already installed. A null view leaves the band with the paint alone.
    delete lensView_;
    lensView_ = view;
    lensPaint_ = std::move(paint);
    if (view) {
        view->setParent(band_);
        view->setGeometry(band_->rect());
        view->show();
    }
    band_->update();
}

bool LensLayer::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void LensLayer::rebuildBar() {
    // The controls are children of the bar and go with it, so controls_ is set anew below. The
    // whole bar is replaced because the title and the set of buttons both depend on the kind.
    delete bar_;
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("LensBar"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(26, 0, 10, 0);
    row->setSpacing(0);
    auto* title = new design::TextLabel(
        this->title(), style::Typography::font(15, QFont::DemiBold),
        [](const style::Theme& theme) { return theme.backdropInk(); }, false);
    title->setObjectName(QStringLiteral("LensTitle"));
    title->setFixedWidth(int(kTitleWidth));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    controls_ = new LensControls(
        *model_, kind_, geometry_, [this](const TimelineCamera& to) { moveTimeline(to); }, ticker_);
    row->addWidget(controls_, 0, Qt::AlignVCenter);
    bar_->show();
}

void LensLayer::layOutChildren() {
    const double width = geometry_.size.width();
    const double lift = (1 - reveal_) * kBandLift;
    // The width is rounded and the height cut to whole points just as in bandImage; if the two
    // differed, the image would not cover the band exactly.
    band_->setGeometry(
        QRect(0, int(std::round(-lift)), int(std::round(width)), int(geometry_.lensHeight())));
    if (lensView_) lensView_->setGeometry(band_->rect());
    const double barLift = (1 - reveal_) * kBarLift;
    // The controls keep to the side column, beside the filter bar that lies
    // over the middle one; where the window is too narrow for them there, the
    // bar goes below the filter bar rather than under it.
    const double sideColumn = width - kSideInset - LensGeometry::kPanelWidth;
    // The 10 is the bar's right margin from rebuildBar, so the left side is the x where the
    // controls begin. In a window 1000 wide, controls of 200 begin at 790 and fit if the side
    // column starts at 790 or further left.
    const bool fitsBeside = !controls_ || width - 10 - controls_->sizeHint().width() >= sideColumn;
    const double top = fitsBeside ? kBarTop : kBarTop + kBarHeight + kBarGap;
    bar_->setGeometry(
        QRect(0, int(std::round(top - barLift)), int(std::round(width)), int(kBarHeight)));
    // The bar fades in with the reveal; its opacity effect lives only while it is not whole.
    bar_->setVisible(reveal_ > 0.001);
    if (reveal_ < 0.999) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar_->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(bar_);
            bar_->setGraphicsEffect(effect);
        }
        effect->setOpacity(std::clamp(reveal_, 0.0, 1.0));
    } else if (bar_->graphicsEffect()) {
        // Setting null makes Qt delete the old effect, so a fully shown bar is painted without the
        // detour through an offscreen pixmap.
        bar_->setGraphicsEffect(nullptr);
    }
    band_->update();
}

void LensLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placement follows geometry_, not the widget's new size; a new window size takes effect once
    // setLensGeometry has it.
    layOutChildren();
}

QImage LensLayer::bandImage() const {
    const QSize size(int(std::round(geometry_.size.width())), int(geometry_.lensHeight()));
    const double scale = devicePixelRatioF();
    // One pixel is the minimum, for an empty size would make a null image. Rounding up covers
    // fractions: 801 points at a ratio of 1.5 are 1201.5 and take 1202 pixels. The ratio set on
    // the image lets the painter below work in points.
    QImage image(QSize(std::max(1, int(std::ceil(size.width() * scale))),
                       std::max(1, int(std::ceil(size.height() * scale)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (size.isEmpty()) return image;
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF band(0, 0, size.width(), size.height());
    QRadialGradient glow(QPointF(band.width() * 0.5, band.height() * 0.4), 0.42 * band.width());
    QColor ink = theme.backdropInk();
    ink.setAlphaF(0.05f);
    glow.setColorAt(0, ink);
    ink.setAlphaF(0);
    glow.setColorAt(1, ink);
    painter.fillRect(band, glow);
    // The content lies over the glow and is masked with it. The paint function has to leave the
    // painter without a transform or clip, because the mask is drawn with the same painter.
    if (lensPaint_) lensPaint_(painter, band);
    // DestinationIn keeps what is already in the image and multiplies it by the mask's alpha. This
    // needs an image of its own: on the widget's surface it would also cut into the backdrop
    // painted there before.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QPointF(0, 0), mask_.image(size, scale, kind_, reveal_));
    return image;
}

void LensLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = style::ViewContext::themeOf(this).backdropColor();
    // At half reveal on a light backdrop this is 0.68 × 0.5 = 0.34. The clamp keeps a reveal that
    // overshoots within the range setAlphaF takes.
    fill.setAlphaF(
        float(std::clamp(backdropOpacity(style::ViewContext::themeOf(this)) * reveal_, 0.0, 1.0)));
    painter.fillRect(rect(), fill);
}

void LensLayer::mousePressEvent(QMouseEvent* event) {
    // The whole backdrop takes clicks, also where it is clear.
    event->accept();
    if (model_) model_->closeLens();
}

double LensLayer::animatedPhase() const { return phase_.value().toDouble(); }

void LensLayer::zoomTimeline(double factor, double around) {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    const TimelineCamera camera = lens.timelineCamera();
    const double width = geometry_.size.width();
    const double scale = factor * camera.scale;
    // Past either end of the scale range the zoom turns into a change of unit, handled by
    // moveTimeline. If there is no finer or coarser unit, the code falls through to the clamp and
    // the scale stops at the limit.
    if (scale > TimelineCamera::kScales.upper) {
        if (const auto finer = camera.finer(around, width, TimelineCamera::kFinerScale)) {
            moveTimeline(*finer);
            return;
        }
    } else if (scale < TimelineCamera::kScales.lower) {
        if (const auto coarser = camera.coarser(around, width, TimelineCamera::kCoarserScale)) {
            moveTimeline(*coarser);
            return;
        }
    }
    const double held =
        std::clamp(scale, TimelineCamera::kScales.lower, TimelineCamera::kScales.upper);
    // Keeps the time under `around` in place while the scale changes. A point two bins right of
    // the centre at scale 1 would be one bin away at scale 2, so the centre moves by 2 - 1 = 1
    // bin. In the middle of the width d is 0 and the centre stays.
    const double d = around - width / 2;
    TimelineCamera zoomed = camera;
    zoomed.center = camera.center + d / (camera.scale * TimelineCamera::kBinWidth) -
                    d / (held * TimelineCamera::kBinWidth);
    zoomed.scale = held;
    lens.setTimelineCamera(zoomed);
}

void LensLayer::moveTimeline(const TimelineCamera& camera) {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    const TimelineCamera old = lens.timelineCamera();
    // Within one unit there is nothing to morph between, and reduced motion rules the morph out. A
    // morph still running from an earlier change is left to end by itself.
    if (camera.unit == old.unit || reduceMotion()) {
        style::withMotion(style::Motion::gentle(), reduceMotion(),
                          [&] { lens.setTimelineCamera(camera); });
        return;
    }
    // The phase's target is the phase a second quick change starts from.
    const double start = std::ceil(timeline_.phase);
    // The old camera is stored before the lens gets the new one, so that whatever redraws on the
    // camera change can blend from it. With timeline_.phase at 1, a second change gets start 1 and
    // phase 2: progress reads 0 at an animated phase of 0.6 and 0.5 at 1.5.
    timeline_.morph = TimelineMorph{old, start};
    lens.setTimelineCamera(camera);
    timeline_.phase = start + 1;
    phase_.animateTo(timeline_.phase, style::Motion::lens(), false);
}

}  // namespace palomir::library

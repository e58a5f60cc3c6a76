/*
 * Draws the heal spots over the photo and turns the pointer into edits: a click adds a spot, a
 * stroke adds a painted one, and a drag moves a spot or its source. Spots are held in source
 * coordinates but drawn over the cropped output, so an asynchronous mapping fills anchors_, which
 * painting and hit testing both read. A press is bound to one target in pressed_, and that decides
 * which of the two drag recognisers acts. Mapping answers arrive later, so generation and step
 * numbers tell which of them still count.
 */
#include "palomir/develop/retouch/heal_overlay.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/develop/brush_painter.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/mask_overlay_math.hpp"
#include "palomir/develop/overlay_hits.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using google::protobuf::util::MessageDifferencer;
using style::ChangePhase;

namespace {

// With `dashed`, the width must be above zero, since the dash lengths are divided by it. A width
// of 1.5 gives the pattern {2, 2}, which Qt multiplies by the width again to get 3 points.
QPen line(const QColor& color, double width, bool dashed) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Dash lengths in points, not in multiples of the width.
    if (dashed) pen.setDashPattern({3 / width, 3 / width});
    return pen;
}

// Joins the points into one open path, each shifted by `by`; paintSpot uses the shift to repeat a
// painted stroke at its source. No points give an empty path.
QPainterPath through(const std::vector<QPointF>& points, QPointF by = QPointF()) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front() + by);
    // One point is a line to itself, so that round caps draw a dot.
    if (points.size() == 1) path.lineTo(points.front() + by);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i] + by);
    return path;
}

// A circle of diameter `diameter` whose stroke of `width` lies inside it.
void strokeCircleInside(QPainter& painter, QPointF centre, double diameter, const QPen& pen) {
    // A pen is centred on its line, so half its width comes off the radius: diameter 20 with a pen
    // of 1 gives 9.5, and the outer edge lies at 10. A circle smaller than its pen shrinks to
    // radius 0 instead of a negative one.
    const double r = std::max(0.0, diameter / 2 - pen.widthF() / 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, r, r);
}

}  // namespace

// What one drag of a spot or source has to remember. It is shared because the overlay lets go of
// it at the release, while mapping steps still under way go on reading it.
struct HealOverlay::SpotDrag {
    std::string spot;
    bool source = false;
    // The mapped point of the newest step drafted.
    std::optional<QPointF> drafted;
};

// Equal keys mean that the places need no new mapping. The cheap fields and the count are compared
// first, the messages one by one after that, so the order of the spots counts too.
bool operator==(const HealOverlay::PlacesKey& a, const HealOverlay::PlacesKey& b) {
    if (a.revision != b.revision || a.tool != b.tool || a.dragging != b.dragging ||
        a.spots.size() != b.spots.size())
        return false;
    for (std::size_t i = 0; i < a.spots.size(); ++i) {
        if (!MessageDifferencer::Equals(a.spots[i], b.spots[i])) return false;
    }
    return true;
}

HealOverlay::HealOverlay(DevelopModel& model, QWidget* parent)
    : ToolOverlay(model, parent), painter_(std::make_unique<BrushPainter>()) {
    // The base layer's drag begins at the press: a click or a stroke.
    baseDrags_ = new design::DragRecognizer(this, 0);
    baseDrags_->changed = [this](const design::DragRecognizer::Drag& drag) {
        // Both recognisers may report the same press. takePress() settles its target once, from
        // the start point, and the test of the kind then leaves the press to one of them.
        if (!takePress(drag.start) || pressed_->kind != Hit::base) return;
        baseChanged(drag.start, drag.location);
    };
    baseDrags_->ended = [this](const design::DragRecognizer::Drag& drag) {
        if (pressed_ && pressed_->kind == Hit::base) baseEnded(drag.location);
    };
    baseDrags_->cancelled = [this] { baseCancelled(); };
    // Unlike the base drag, this one does not begin at the press. Without any reported change
    // dragged_ stays false, and the release counts as a tap.
    spotDrags_ = new design::DragRecognizer(this, 1);
    spotDrags_->changed = [this](const design::DragRecognizer::Drag& drag) {
        if (!takePress(drag.start) || pressed_->kind == Hit::base) return;
        dragged_ = true;
        spotDragChanged(drag.location);
    };
    spotDrags_->ended = [this](const design::DragRecognizer::Drag& drag) {
        if (spotDrag_) spotDragEnded(drag.location);
    };
    spotDrags_->cancelled = [this] { spotDragCancelled(); };

    // Several signals may report one edit. They share a handler that compares keys, so a repeat
    // repaints but does not map the places again.
    for (auto signal : {&DevelopModel::documentChanged, &DevelopModel::toolChanged}) {
        connect(&model_, signal, this, &HealOverlay::modelChanged);
    }
    connect(&model_.liveDrafts(), &LiveDrafts::draftChanged, this, &HealOverlay::modelChanged);
    connect(&model_.spotEditing(), &SpotEditing::spotsChanged, this, &HealOverlay::modelChanged);
    connect(&model_.maskEditing(), &MaskEditing::masksChanged, this, &HealOverlay::modelChanged);
    // The viewport shows it in the retouch tool over a frame.
    hide();
}

// Defined here, where BrushPainter is a complete type, which deleting it requires.
HealOverlay::~HealOverlay() = default;

// --- State ------------------------------------------------------------------------------

std::map<std::string, HealOverlay::Place> HealOverlay::places() const {
    // anchors_ holds positions in the cropped output; they are turned into view points at each
    // call and not kept, so the result is good for the current layout alone.
    std::map<std::string, Place> out;
    for (const auto& [id, anchor] : anchors_) {
        Place place;
        place.spot = inView(anchor.spot);
        if (anchor.source) place.source = inView(*anchor.source);
        for (const QPointF& p : anchor.path) place.path.push_back(inView(p));
        out.emplace(id, std::move(place));
    }
    return out;
}

bool HealOverlay::placesSettled() const { return placingSettled(); }

double HealOverlay::viewDiameter(double radius) const {
    return overlay::spotViewDiameter(radius, model_.pointMapping().overlayScale(),
                                     model_.pointMapping().viewScale(width()));
}

// The opposite way from viewDiameter(): takes the slider's size, which is a radius on screen, to
// the radius that a new spot is given.
double HealOverlay::brushRadius() const {
    return mask_math::strokeRadius(model_.spotEditing().spotSize(),
                                   model_.pointMapping().viewScale(width()),
                                   model_.pointMapping().overlayScale());
}

// Gives a copy, so the result stays valid if the model's list changes. Empty when no spot has this
// ID, as after a deletion.
std::optional<v1::RetouchSpot> HealOverlay::spot(const std::string& id) const {
    for (const v1::RetouchSpot& one : model_.spotEditing().spots()) {
        if (one.id() == id) return one;
    }
    return std::nullopt;
}

// Holds what the result of refreshPlaces() depends on. dragging_ is part of it so that the end of
// a drag gives a new key and the places are mapped afresh.
HealOverlay::PlacesKey HealOverlay::currentKey() const {
    return PlacesKey{model_.spotEditing().spots(), model_.revision(), model_.tool(), dragging_};
}

void HealOverlay::modelChanged() {
    updatePreviewRing();
    restartPlacesIfNeeded();
    refresh();
}

void HealOverlay::setDragging(std::optional<std::string> id) {
    // Each step of a drag comes through here with the same ID; without this test each would do the
    // work below again.
    if (dragging_ == id) return;
    dragging_ = std::move(id);
    updatePreviewRing();
    restartPlacesIfNeeded();
    refresh();
}

void HealOverlay::setHover(std::optional<QPointF> at) {
    if (hover_ == at) return;
    hover_ = at;
    updatePreviewRing();
    refresh();
}

void HealOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The places follow the model only while shown: place them afresh.
    placedKey_.reset();
    restartPlacesIfNeeded();
}

// --- The places refresh -------------------------------------------------------------------

void HealOverlay::restartPlacesIfNeeded() {
    // No key is stored while hidden, and showEvent() clears the old one, so changes made in the
    // meantime are caught up on when the overlay is shown.
    if (isHidden()) return;
    PlacesKey key = currentKey();
    if (placedKey_ && *placedKey_ == key) return;
    // Stored before the mapping starts, so that further signals for the same state do not restart
    // a mapping under way.
    placedKey_ = std::move(key);
    restartPlacing([this](std::uint64_t generation) { return refreshPlaces(generation); });
}

client::Task<> HealOverlay::refreshPlaces(std::uint64_t generation) {
    // During a drag the gesture moves the place itself.
    if (dragging_) co_return;
    // A copy, because the model may change during the wait below, and the answers are matched to
    // these spots by index.
    const std::vector<v1::RetouchSpot> spots = model_.spotEditing().spots();
    std::vector<QPointF> asked;
    // Where each spot's points begin; they end where the next one's begin.
    std::vector<std::size_t> starts;
    for (const v1::RetouchSpot& one : spots) {
        // All points go out in one flat list. Each spot takes a slot for its centre, one for its
        // source and then its outline: with a first spot of three outline points, that spot fills
        // slots 0 to 4 and the next one starts at 5.
        starts.push_back(asked.size());
        const QPointF c = centre(one);
        asked.push_back(c);
        // A spot without an offset asks for its centre twice. That keeps the source at slot first
        // + 1 and the outline from first + 2 for each spot.
        asked.push_back(one.has_source_offset()
                            ? c + QPointF(one.source_offset().x(), one.source_offset().y())
                            : c);
        for (const QPointF& p : outline(one, kPathLimit)) asked.push_back(p);
    }
    // A closing entry, so that starts[i + 1] exists for the last spot too.
    starts.push_back(asked.size());
    // Counted now, since the list is moved into the call.
    const std::size_t sent = asked.size();
    const std::vector<std::optional<QPointF>> mapped = co_await model_.pointMapping().mapPoints(
        std::move(asked), v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    // A newer placing may have begun during the wait, and an answer of another length cannot be
    // matched to its spots. In both cases the old places stay.
    if (!isCurrentPlacing(generation) || mapped.size() != sent) co_return;
    std::map<std::string, Place> placed;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const std::size_t first = starts[i];
        const std::size_t end = starts[i + 1];
        // A spot whose centre has no answer gets no place, so it is neither drawn nor hit.
        if (!mapped[first]) continue;
        Place place;
        place.spot = *mapped[first];
        // Spots that remove have no source to show. For the others the source may still be empty,
        // if its point could not be mapped.
        if (spots[i].mode() != v1::RETOUCH_MODE_REMOVE) place.source = mapped[first + 1];
        for (std::size_t k = first + 2; k < end; ++k) {
            if (mapped[k]) place.path.push_back(*mapped[k]);
        }
        placed[spots[i].id()] = std::move(place);
    }
    // The whole map is replaced, so places of deleted spots go with it.
    anchors_ = std::move(placed);
    refresh();
}

// --- Hit list -------------------------------------------------------------------------------

std::vector<HealOverlay::HitTarget> HealOverlay::hitList() const {
    // Listed from bottom to top. The base covers the whole widget and so comes first; a handle
    // comes after its own source and wins where the two overlap, and later spots lie above earlier
    // ones.
    std::vector<HitTarget> list{{Hit::base, {}}};
    for (const v1::RetouchSpot& one : model_.spotEditing().spots()) {
        const auto found = anchors_.find(one.id());
        if (found == anchors_.end()) continue;
        if (found->second.source) list.push_back({Hit::source, one.id()});
        list.push_back({Hit::handle, one.id()});
    }
    return list;
}

bool HealOverlay::contains(const HitTarget& target, QPointF at) const {
    switch (target.kind) {
        case Hit::none:
            return false;
        case Hit::base:
            return rect().contains(at.toPoint());
        case Hit::source:
        case Hit::handle: {
            const auto found = anchors_.find(target.spot);
            // Place and spot are both needed: a place can outlive its spot until the next mapping
            // returns.
            const std::optional<v1::RetouchSpot> shown = spot(target.spot);
            if (found == anchors_.end() || !shown) return false;
            const Place& place = found->second;
            // Plain spots are hit anywhere in their circle. Painted ones are hit on a disc of
            // fixed size at the handle or source, matching what paintSpot() draws there, and not
            // along the stroke.
            const double d = viewDiameter(radius(*shown));
            if (target.kind == Hit::source) {
                if (!place.source) return false;
                return overlay::within(at, inView(*place.source),
                                       (place.painted() ? kPaintedSource : d) / 2);
            }
            return overlay::within(at, inView(place.spot),
                                   (place.painted() ? kPaintedHandle : d) / 2);
        }
    }
    return false;
}

HealOverlay::HitTarget HealOverlay::hitAt(QPointF at) const {
    return overlay::topmost(
        hitList(), at, [this](const HitTarget& target, QPointF p) { return contains(target, p); });
}

QCursor HealOverlay::cursorAt(QPointF at) const {
    // A held press keeps its target, so the pointer does not change when a drag passes over other
    // spots.
    const HitTarget target = pressed_ ? *pressed_ : hitAt(at);
    switch (target.kind) {
        case Hit::none:
            return QCursor(Qt::ArrowCursor);
        // The brush ring stands in for the pointer.
        case Hit::base:
            return QCursor(Qt::BlankCursor);
        case Hit::source:
        case Hit::handle:
            return QCursor(overlay::handCursor(dragging_ == target.spot));
    }
    return QCursor(Qt::ArrowCursor);
}

QString HealOverlay::helpAt(QPointF at) const {
    switch (hitAt(at).kind) {
        case Hit::handle:
            return developWord("develop.heal.spot.help");
        case Hit::source:
            return developWord("develop.heal.source.help");
        default:
            return {};
    }
}

void HealOverlay::updatePointer(QPointF at) {
    const QCursor wanted = cursorAt(at);
    // Runs for each mouse move, so the cursor is set only when its shape differs.
    if (cursor().shape() != wanted.shape()) setCursor(wanted);
}

// --- Events ---------------------------------------------------------------------------------

void HealOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !takePress(event->position())) {
        event->ignore();
        return;
    }
    updatePointer(event->position());
}

void HealOverlay::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!(event->buttons() & Qt::LeftButton)) {
        // Hover belongs to the base layer: over a handle the grab pointer shows alone.
        setHover(hitAt(at).kind == Hit::base ? std::optional<QPointF>(at) : std::nullopt);
    } else if (!pressed_) {
        // The button went down without this overlay taking the press, so the move is passed on.
        event->ignore();
        return;
    }
    updatePointer(at);
}

void HealOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    // The recognisers' handlers read pressed_, so baseDrags_ has to report its end before this
    // clears it; otherwise baseEnded() would not run. Both fields are reset before the selection
    // changes, so handlers called from there find no press.
    const HitTarget target = *std::exchange(pressed_, std::nullopt);
    const bool tapped = !std::exchange(dragged_, false);
    // A tap on a handle selects its spot and adds none.
    if (tapped && target.kind == Hit::handle) model_.spotEditing().setSelectedSpotID(target.spot);
    updatePointer(event->position());
}

void HealOverlay::leaveEvent(QEvent*) {
    // During a press the ring stays, since baseChanged() moves it along with the stroke even
    // outside the widget.
    if (!pressed_) setHover(std::nullopt);
}

// Binds a press to what lies under its first point. The mouse handler and the recognisers all call
// it, and whichever comes first decides; later calls return true whatever point they pass, until
// pressed_ is cleared.
bool HealOverlay::takePress(QPointF at) {
    if (!pressed_) {
        const HitTarget target = hitAt(at);
        if (target.kind == Hit::none) return false;
        pressed_ = target;
        dragged_ = false;
    }
    return true;
}

// --- Click and painting ---------------------------------------------------------------------

void HealOverlay::baseChanged(QPointF start, QPointF location) {
    setHover(location);
    const QPointF moved = location - start;
    // Below kPaintDistance the press is still a click. Once the stroke has points the distance is
    // no longer tested, so it may come back to its start without turning into a click.
    if (painting_.empty() && std::hypot(moved.x(), moved.y()) < kPaintDistance) return;
    // Points reported while painting are not passed to the model; the spot is made when the stroke
    // is finished.
    const auto none = [](const std::vector<QPointF>&, ChangePhase) {};
    if (painting_.empty()) {
        // The stroke begins at the press and not where the threshold was crossed, so its start is
        // not cut off. painting_ keeps view points for the preview, while the painter is given
        // normalised ones.
        painting_.push_back(start);
        if (sizeIsPositive()) painter_->add(normalised(start), 1, model_, none);
    }
    painting_.push_back(location);
    if (sizeIsPositive()) painter_->add(normalised(location), 1, model_, none);
    refresh();
}

void HealOverlay::baseEnded(QPointF location) {
    const double r = brushRadius();
    if (!painting_.empty()) {
        DevelopModel& model = model_;
        // The callback captures the model and the radius but not the overlay, so it needs nothing
        // of this widget when it runs. Phases before the end are passed over, so the unfinished
        // stroke adds no spot.
        painter_->finish(model_,
                         [&model, r](const std::vector<QPointF>& points, ChangePhase phase) {
                             if (phase == ChangePhase::ended)
                                 model.spotEditing().addBrushSpot(points, r);
                         });
        // The preview goes before the model has the spot.
        painting_.clear();
        refresh();
        return;
    }
    if (!sizeIsPositive()) return;
    // No stroke was begun, so this was a click: the spot goes where the button was released, with
    // the radius read at that moment.
    scope_.start(addSpotAt(normalised(location), r));
}

void HealOverlay::baseCancelled() {
    // The grab went: the stroke is abandoned.
    if (painting_.empty()) return;
    painter_->drop();
    painting_.clear();
    pressed_.reset();
    refresh();
}

// Takes a click back from the cropped output to the source, where spots are held. If the point has
// no answer, no spot is added.
client::Task<> HealOverlay::addSpotAt(QPointF normalisedAt, double radius) {
    std::vector<QPointF> asked(1, normalisedAt);
    const std::vector<std::optional<QPointF>> mapped = co_await model_.pointMapping().mapPoints(
        std::move(asked), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    if (mapped.empty() || !mapped.front()) co_return;
    model_.spotEditing().addSpot(*mapped.front(), radius);
}

// --- Spot and source drags ------------------------------------------------------------------

void HealOverlay::spotDragChanged(QPointF location) {
    // The first step fixes what is dragged; later steps and the release go by this record.
    if (!spotDrag_) {
        spotDrag_ = std::make_shared<SpotDrag>();
        spotDrag_->spot = pressed_->spot;
        spotDrag_->source = pressed_->kind == Hit::source;
    }
    const std::string id = spotDrag_->spot;
    // Set before the place is moved: the new key starts a new placing, which returns at once
    // during a drag, and a mapping still under way is no longer current. Its answer would
    // otherwise put the place back.
    setDragging(id);
    model_.spotEditing().setSelectedSpotID(id);
    if (!sizeIsPositive()) return;
    if (const auto found = anchors_.find(id); found != anchors_.end()) {
        // The dragged place follows the pointer at once.
        Place& place = found->second;
        const QPointF to = normalised(location);
        if (spotDrag_->source) {
            place.source = to;
        } else {
            // Worked out before place.spot is overwritten. A spot at (0.40, 0.50) dragged to
            // (0.45, 0.50) gives (0.05, 0), so a source at (0.60, 0.50) moves to (0.65, 0.50) and
            // the painted path shifts by the same amount. A dragged source, in the branch above,
            // moves alone.
            const QPointF by = to - place.spot;
            place.spot = to;
            if (place.source) *place.source += by;
            for (QPointF& p : place.path) p += by;
        }
        refresh();
    }
    scope_.start(updateStep(spotDrag_, normalised(location), ChangePhase::ongoing, nextStep()));
}

void HealOverlay::spotDragEnded(QPointF location) {
    // Emptied at once, so that the next press starts a record of its own, while the last step
    // keeps this one alive.
    std::shared_ptr<SpotDrag> drag = std::exchange(spotDrag_, nullptr);
    if (sizeIsPositive())
        scope_.start(
            updateStep(std::move(drag), normalised(location), ChangePhase::ended, nextStep()));
    setDragging(std::nullopt);
}

void HealOverlay::spotDragCancelled() {
    // Answers still on their way are dropped, and the drag's draft is taken
    // back, so that the photo shows what the document holds.
    dropSteps();
    if (spotDrag_ && spotDrag_->drafted) model_.spotEditing().discardSpotDraft(spotDrag_->spot);
    spotDrag_.reset();
    pressed_.reset();
    dragged_ = false;
    setDragging(std::nullopt);
}

client::Task<> HealOverlay::updateStep(std::shared_ptr<SpotDrag> drag, QPointF location,
                                       ChangePhase phase, std::uint64_t step) {
    std::vector<QPointF> asked(1, location);
    const std::vector<std::optional<QPointF>> mapped = co_await model_.pointMapping().mapPoints(
        std::move(asked), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    const bool ended = phase == ChangePhase::ended;
    // A moving step overtaken by a newer one is dropped, so late answers cannot pull the spot
    // back. The release goes on regardless, because it is the step that commits.
    if (!ended && !isNewestStep(step)) co_return;
    std::optional<QPointF> to = !mapped.empty() ? mapped.front() : std::nullopt;
    if (!to) {
        // A release the renderer cannot place commits the newest step
        // drafted, so the photo never keeps a draft the document lacks.
        if (!ended || !drag->drafted) co_return;
        to = drag->drafted;
    }
    if (!ended) drag->drafted = to;
    const QPointF p = *to;
    if (drag->source) {
        model_.spotEditing().updateSpot(drag->spot, phase, [p](v1::RetouchSpot& changed) {
            const QPointF c = centre(changed);
            // Within the slack on both axes the pointer is practically on the centre. The spot
            // then keeps the offset it had, and the phase is still passed on.
            if (std::abs(p.x() - c.x()) <= kSourceSlack && std::abs(p.y() - c.y()) <= kSourceSlack)
                return;
            // The source is stored relative to the centre: centre (0.30, 0.40) and pointer (0.50,
            // 0.35) give the offset (0.20, -0.05). Each axis is held between -1 and 1.
            changed.mutable_source_offset()->set_x(std::clamp(p.x() - c.x(), -1.0, 1.0));
            changed.mutable_source_offset()->set_y(std::clamp(p.y() - c.y(), -1.0, 1.0));
        });
    } else {
        model_.spotEditing().updateSpot(
            drag->spot, phase, [p](v1::RetouchSpot& changed) { changed = moved(changed, p); });
    }
}

// --- The brush ring -------------------------------------------------------------------------

bool HealOverlay::previewsRing() const {
    return model_.maskEditing().previewsBrush() && !hover_ && !dragging_;
}

// Tests drag, hover and preview in the same order as ringOpacity(); the two must agree, or a ring
// would be drawn at the wrong place or strength. Empty means that no ring is drawn.
std::optional<QPointF> HealOverlay::ringCentre() const {
    if (dragging_) return std::nullopt;
    if (hover_) return hover_;
    // In the middle while previewed, and while it fades out.
    if (ringPreviewed() || ringOpacity() > 0) return QPointF(width() * 0.5, height() * 0.5);
    return std::nullopt;
}

double HealOverlay::ringOpacity() const {
    if (dragging_) return 0;
    if (hover_) return 1;
    return previewOpacity();
}

// --- Drawing --------------------------------------------------------------------------------

QRectF HealOverlay::spotBounds(const v1::RetouchSpot& one, const Place& place) const {
    double left = place.spot.x(), right = left, top = place.spot.y(), bottom = top;
    const auto take = [&](QPointF p) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    };
    if (place.source) take(*place.source);
    for (const QPointF& p : place.path) {
        take(p);
        // The painted path is drawn a second time at the source, so its shifted copy counts as
        // well.
        if (place.source) take(p + *place.source - place.spot);
    }
    // The points taken above are centres, so half the widest shape is added on each side, and 3
    // more for pen and shadow. A diameter of 40, where that exceeds kPaintedHandle, gives a reach
    // of 23.
    const double reach = std::max(viewDiameter(radius(one)), kPaintedHandle) / 2 + 3;
    return QRectF(left - reach, top - reach, right - left + 2 * reach, bottom - top + 2 * reach);
}

QRegion HealOverlay::drawnRegion() const {
    // Antialiased edges and shadows reach a little past the shapes.
    constexpr double kEdge = 2;
    QRegion region;
    if (painting_.size() >= 2) {
        QRectF stroke(painting_.front(), painting_.front());
        for (const QPointF& p : painting_) stroke |= QRectF(p, p);
        const double reach = model_.spotEditing().spotSize() + kEdge;
        region += stroke.adjusted(-reach, -reach, reach, reach).toAlignedRect();
    }
    // Asks the same ringCentre() as paintEvent(), so the ring has its region whenever one is
    // drawn.
    if (const std::optional<QPointF> centre = ringCentre()) {
        const double reach = model_.spotEditing().spotSize() + 2 * kEdge;
        region += QRectF(*centre - QPointF(reach, reach), *centre + QPointF(reach, reach))
                      .toAlignedRect();
    }
    const std::map<std::string, Place> shown = places();
    for (const v1::RetouchSpot& one : model_.spotEditing().spots()) {
        const auto found = shown.find(one.id());
        if (found == shown.end()) continue;
        region +=
            spotBounds(one, found->second).adjusted(-kEdge, -kEdge, kEdge, kEdge).toAlignedRect();
    }
    return region;
}

void HealOverlay::paintEvent(QPaintEvent* event) {
    notePainted();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (painting_.size() >= 2) {
        // spotSize is a radius on screen, so the band is twice as wide: size 30 gives 60. Stroking
        // a single path keeps the see-through white even where the stroke crosses itself.
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.3), 2 * model_.spotEditing().spotSize());
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(through(painting_), pen);
    }
    if (const std::optional<QPointF> centre = ringCentre()) {
        painter.save();
        // Set between save and restore, so that a fading ring does not fade the spots drawn after
        // it.
        painter.setOpacity(ringOpacity());
        BrushRings{model_.spotEditing().spotSize(), model_.spotEditing().spotFeather()}.paint(
            painter, *centre);
        painter.restore();
    }
    // Layers above (the pending notice, the badge) repaint small parts of
    // the photo many times a second: only the spots there are drawn again.
    const QRectF dirty(event->rect());
    const std::map<std::string, Place> shown = places();
    for (const v1::RetouchSpot& one : model_.spotEditing().spots()) {
        const auto found = shown.find(one.id());
        if (found == shown.end()) continue;
        const Place& place = found->second;
        if (spotBounds(one, place).intersects(dirty)) paintSpot(painter, one, place);
    }
}

// Paints from bottom to top: the line to the source and the source's outline, then the band of a
// painted spot, then its handle. The handle comes last so that it stays readable on its own
// stroke.
void HealOverlay::paintSpot(QPainter& painter, const v1::RetouchSpot& spot,
                            const Place& place) const {
    const bool selected = model_.spotEditing().selectedSpotID() == spot.id();
    const QColor c = selected ? QColor(242, 207, 29) : QColor::fromRgbF(1, 1, 1, 0.85);
    const double d = viewDiameter(radius(spot));
    const bool painted = place.painted();
    painter.save();
    if (place.source) {
        painter.setPen(line(design::withOpacity(c, 0.6), 1, false));
        painter.drawLine(place.spot, *place.source);
        if (painted)
            painter.strokePath(through(place.path, *place.source - place.spot),
                               line(design::withOpacity(c, 0.8), 1, true));
        strokeCircleInside(painter, *place.source, painted ? kPaintedSource : d, line(c, 1, true));
    }
    if (painted) {
        // For a painted spot the diameter is the width of the band; its handle keeps a fixed size,
        // whatever the radius.
        QPen band(design::withOpacity(c, selected ? 0.35 : 0.2), d);
        band.setCapStyle(Qt::RoundCap);
        band.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(through(place.path), band);
        QPainterPath disc;
        disc.addEllipse(place.spot, kPaintedHandle / 2, kPaintedHandle / 2);
        // Painted before the disc, which then covers the part of the shadow beneath it.
        style::paintShadow(painter, disc, QColor::fromRgbF(0, 0, 0, 0.45), 1.5, QPointF());
        painter.fillPath(disc, c);
        const QColor ink = selected ? QColor(22, 22, 15) : QColor(Qt::black);
        const double side = 8;
        style::SymbolCatalog::paint(
            painter, style::symbol("arrow.up.and.down.and.arrow.left.and.right"),
            QRectF(place.spot - QPointF(side / 2, side / 2), QSizeF(side, side)), ink);
    } else {
        // The thicker line of a selected spot grows inwards, so selecting it does not change its
        // outer size.
        strokeCircleInside(painter, place.spot, d, line(c, selected ? 1.5 : 1, false));
    }
    painter.restore();
}

}  // namespace palomir::develop

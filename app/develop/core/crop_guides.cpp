// Guides are kept in source coordinates, so that the fit does not depend on
// the crop they change, and mapped again to where they are shown whenever
// the shown photo moves under them.

#include "palomir/develop/crop_guides.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "stored_value.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using detail::store;

namespace {

// Steps is the number of steps in one unit: with 100, 1.237 becomes 123.7, then 124, then 1.24.
double roundedTo(double value, double steps) { return std::round(value * steps) / steps; }

v1::GuideDirection wireDirection(CropGuide::Direction direction) {
    return direction == CropGuide::Direction::vertical ? v1::GUIDE_DIRECTION_VERTICAL
                                                       : v1::GUIDE_DIRECTION_HORIZONTAL;
}

void setPoint(v1::NormalizedPoint* out, QPointF point) {
    out->set_x(point.x());
    out->set_y(point.y());
}

}  // namespace

// The x distance is scaled by the aspect so that both distances are in units of the photo's
// height. With aspect 1.5, a stroke of 0.2 across and 0.25 down compares 0.25 with 0.3 and is
// horizontal, though its raw numbers suggest the opposite. A tie is vertical.
bool CropGuide::isHorizontal(QPointF start, QPointF end, double aspect) {
    return std::abs(end.y() - start.y()) < std::abs((end.x() - start.x()) * aspect);
}

CropGuides::CropGuides(std::shared_ptr<client::PalomirHost> host, Reporter report,
                       client::TaskScope& scope, Photo photo)
    : host_(std::move(host)), report_(std::move(report)), scope_(scope), photo_(std::move(photo)) {}

CropGuides::~CropGuides() = default;

// Guides are in source coordinates and places in the shown output. The two are set apart but share
// one signal, so a listener may run between them and see one list changed before the other.
void CropGuides::setGuides(std::vector<CropGuide> guides) {
    if (store(guides_, std::move(guides))) emit guidesChanged();
}

void CropGuides::setGuidePlaces(std::map<QUuid, GuidePlace> places) {
    if (store(guidePlaces_, std::move(places))) emit guidesChanged();
}

void CropGuides::setDrawsGuides(bool draws) {
    if (store(drawsGuides_, draws)) emit guidesChanged();
}

void CropGuides::setGuideTarget(std::optional<QPointF> target) {
    if (store(guideTarget_, target)) emit guidesChanged();
}

void CropGuides::addGuide(QPointF from, QPointF to) {
    const CropGuide::Direction direction = CropGuide::isHorizontal(from, to, photo_.aspectRatio())
                                               ? CropGuide::Direction::horizontal
                                               : CropGuide::Direction::vertical;
    // The id is made before the mapping, so that the place shown now and the guide added later are
    // joined by it. Until then guidePlaces_ holds an id that guides_ lacks.
    const QUuid id = QUuid::createUuid();
    // Shown at once; it becomes a guide once its ends are mapped.
    std::map<QUuid, GuidePlace> places = guidePlaces_;
    places[id] = GuidePlace{from, to};
    setGuidePlaces(std::move(places));
    // The session drawn on, read now: the task starts on the next turn.
    scope_.start(addGuideTask(id, from, to, direction, photo_.cropSession()));
}

// The arguments are taken by value because the coroutine runs on after addGuide has returned.
Task<> CropGuides::addGuideTask(QUuid id, QPointF start, QPointF end,
                                CropGuide::Direction direction,
                                std::optional<std::string> session) {
    std::vector<QPointF> ends{start, end};
    const std::vector<std::optional<QPointF>> mapped = co_await photo_.mapPoints(
        std::move(ends), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    // A stroke drawn on a photo no longer in the crop tool guides nothing.
    if (photo_.cropSession() != session || mapped.size() < 2 || !mapped[0] || !mapped[1]) {
        // Takes back the place that addGuide showed, since no guide will follow for it.
        std::map<QUuid, GuidePlace> places = guidePlaces_;
        places.erase(id);
        setGuidePlaces(std::move(places));
        co_return;
    }
    // Copied only after the wait, because guides and places may have changed while the points were
    // being mapped.
    std::vector<CropGuide> guides = guides_;
    std::map<QUuid, GuidePlace> places = guidePlaces_;
    std::vector<QUuid> same;
    for (const CropGuide& guide : guides) {
        if (guide.direction == direction) same.push_back(guide.id);
    }
    // At most two of a direction: a third replaces the oldest.
    if (same.size() >= 2) {
        // New guides are appended and moves keep their position, so the first of a direction is
        // the oldest. With verticals A and B, drawing C leaves B and C; horizontal guides are not
        // touched.
        const QUuid oldest = same.front();
        std::erase_if(guides, [&](const CropGuide& guide) { return guide.id == oldest; });
        places.erase(oldest);
    }
    guides.push_back(CropGuide{id, *mapped[0], *mapped[1], direction});
    setGuides(std::move(guides));
    setGuidePlaces(std::move(places));
    co_await fitPerspective();
}

void CropGuides::moveGuide(QUuid id, bool atEnd, QPointF to) {
    const auto place = guidePlaces_.find(id);
    // A place is only moved if it exists, so that indexing the map does not create a half-filled
    // one for an unknown id.
    if (place != guidePlaces_.end()) {
        std::map<QUuid, GuidePlace> places = guidePlaces_;
        (atEnd ? places[id].end : places[id].start) = to;
        setGuidePlaces(std::move(places));
    }
    scope_.start(moveGuideTask(id, atEnd, to, photo_.cropSession()));
}

Task<> CropGuides::moveGuideTask(QUuid id, bool atEnd, QPointF to,
                                 std::optional<std::string> session) {
    std::vector<QPointF> point{to};
    const std::vector<std::optional<QPointF>> mapped = co_await photo_.mapPoints(
        std::move(point), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    // When the session has changed or the point cannot be mapped, the guide keeps its earlier
    // source coordinates and no fit is made.
    if (photo_.cropSession() != session || mapped.empty() || !mapped.front()) co_return;
    std::vector<CropGuide> guides = guides_;
    const auto guide =
        std::find_if(guides.begin(), guides.end(), [&](const CropGuide& g) { return g.id == id; });
    // The guide may have been removed during the wait, in which case there is nothing left to
    // move.
    if (guide == guides.end()) co_return;
    (atEnd ? guide->end : guide->start) = *mapped.front();
    setGuides(std::move(guides));
    co_await fitPerspective();
}

void CropGuides::removeGuide(QUuid id) {
    std::vector<CropGuide> guides = guides_;
    std::erase_if(guides, [&](const CropGuide& guide) { return guide.id == id; });
    setGuides(std::move(guides));
    std::map<QUuid, GuidePlace> places = guidePlaces_;
    places.erase(id);
    setGuidePlaces(std::move(places));
    // The remaining guides are fitted anew. If this was the last one, fitPerspective returns
    // without a request.
    scope_.start(removeGuideTask());
}

Task<> CropGuides::removeGuideTask() { co_await fitPerspective(); }

Task<> CropGuides::fitPerspective() {
    // Without guides the crop keeps the angle and perspective of the last fit.
    const std::optional<std::string> session = photo_.cropSession();
    if (!session || guides_.empty()) co_return;
    v1::FitPerspectiveRequest request;
    request.set_session_id(*session);
    // The ends go out in source coordinates, so an angle or perspective from an earlier fit does
    // not alter what is sent.
    for (const CropGuide& guide : guides_) {
        v1::Guide* sent = request.add_guides();
        setPoint(sent->mutable_start(), guide.start);
        setPoint(sent->mutable_end(), guide.end);
        sent->set_direction(wireDirection(guide.direction));
    }
    const client::RenderServiceClient render(host_);
    Result<v1::FitPerspectiveResponse> answer = co_await render.fitPerspective(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return;
    }
    // Another photo or another tool: the fit no longer applies.
    if (photo_.cropSession() != session) co_return;
    // Kept to tell afterwards whether the fit changed the crop. The crop is read after the answer,
    // so edits made during the wait to its other values are not lost.
    const std::optional<CropEdit> before = photo_.crop();
    if (before) {
        CropEdit fitted = *before;
        // The angle is kept to hundredths and the perspective to tenths; "aspect" is not part of
        // the fit and stays as it was. The rounding also lets a barely different fit equal the
        // crop already set.
        fitted.angle = roundedTo(answer.value().angle(), 100);
        fitted.perspective["vertical"] = roundedTo(answer.value().vertical(), 10);
        fitted.perspective["horizontal"] = roundedTo(answer.value().horizontal(), 10);
        photo_.setCrop(std::move(fitted));
    }
    // A changed crop sends a draft, whose answer refreshes the places.
    if (photo_.crop() == before) co_await refreshGuidePlaces();
}

// Maps the source ends of the guides back to the shown output. The points go out in pairs, so
// guide i has its start at 2 * i and its end at 2 * i + 1: the third guide reads points 4 and 5.
Task<> CropGuides::refreshGuidePlaces() {
    std::vector<QUuid> ids;
    std::vector<QPointF> points;
    for (const CropGuide& guide : guides_) {
        ids.push_back(guide.id);
        points.push_back(guide.start);
        points.push_back(guide.end);
    }
    const std::vector<std::optional<QPointF>> mapped = co_await photo_.mapPoints(
        std::move(points), v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    // Starts from the current places, not an empty map, so a stroke still waiting to become a
    // guide stays visible.
    std::map<QUuid, GuidePlace> places = guidePlaces_;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A guide with an end that could not be mapped keeps its last place.
        if (mapped.size() <= 2 * i + 1 || !mapped[2 * i] || !mapped[2 * i + 1]) continue;
        // A guide removed during the wait must not get its place back.
        const bool kept = std::any_of(guides_.begin(), guides_.end(),
                                      [&](const CropGuide& guide) { return guide.id == ids[i]; });
        if (kept) places[ids[i]] = GuidePlace{*mapped[2 * i], *mapped[2 * i + 1]};
    }
    setGuidePlaces(std::move(places));
}

// Gives true only when a level was found and the session is still the same; no session, a failed
// request and a picture without a level give false.
Task<bool> CropGuides::levelPicture() {
    const std::optional<std::string> session = photo_.cropSession();
    if (!session) co_return false;
    v1::EstimateLevelRequest request;
    request.set_session_id(*session);
    const client::RenderServiceClient render(host_);
    Result<v1::EstimateLevelResponse> answer = co_await render.estimateLevel(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return false;
    }
    if (photo_.cropSession() != session || !answer.value().found()) co_return false;
    // The guides go only once a level is known, so a failed estimate leaves them in place. The
    // crop's perspective is not changed, only its angle.
    setGuides({});
    setGuidePlaces({});
    setDrawsGuides(false);
    if (const std::optional<CropEdit> crop = photo_.crop()) {
        CropEdit levelled = *crop;
        levelled.angle = roundedTo(answer.value().angle(), 100);
        photo_.setCrop(std::move(levelled));
    }
    co_return true;
}

}  // namespace palomir::develop

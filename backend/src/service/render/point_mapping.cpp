// MapPoints and FitPerspective: geometric questions about the document an
// open render session shows, its draft included, answered on the host queue.

#include <cmath>
#include <string>
#include <vector>

#include "argument_messages.hpp"
#include "palomir/engine/coordinate_mapping.hpp"
#include "palomir/engine/upright.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::service::detail {
namespace {

// Bounds the host queue's time for one request.
constexpr int k_max_mapped_points = 65536;

}  // namespace

// The caller passes the field's own name as argument, so one function serves both from and to and
// the error still says which of them was wrong. A value outside the three cases is refused, not
// given a default space: a guessed space would yield plausible but wrong coordinates.
Result<engine::CoordinateSpace> coordinate_space_from_message(v1::CoordinateSpace space,
                                                              std::string_view argument) {
    switch (space) {
        case v1::COORDINATE_SPACE_SOURCE:
            return engine::CoordinateSpace::source;
        case v1::COORDINATE_SPACE_OUTPUT:
            return engine::CoordinateSpace::output;
        case v1::COORDINATE_SPACE_CROPPED_OUTPUT:
            return engine::CoordinateSpace::cropped_output;
        default:
            return invalid_argument(std::string(argument), "no known coordinate space",
                                    k_not_valid);
    }
}

// Checks the whole request before the mapping is built, so a bad argument costs no engine work and
// no answer is ever partly filled. A point that has no counterpart is not an error; it is marked
// in the response instead.
Result<v1::MapPointsResponse> RenderService::map_points(const v1::MapPointsRequest& request,
                                                        ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    Result<engine::CoordinateSpace> from = coordinate_space_from_message(request.from(), "from");
    if (!from.ok()) return from.error();
    Result<engine::CoordinateSpace> to = coordinate_space_from_message(request.to(), "to");
    if (!to.ok()) return to.error();
    // The limit itself is allowed: 65536 points pass, 65537 are refused.
    if (request.points_size() > k_max_mapped_points) {
        return invalid_argument(
            "points", "more than " + std::to_string(k_max_mapped_points) + " points", k_not_valid);
    }
    // One NaN or infinite coordinate refuses the whole request, so the mapping below sees finite
    // numbers alone.
    for (const v1::NormalizedPoint& point : request.points()) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            return invalid_argument("points", "a point is not finite", k_not_valid);
        }
    }
    // The reference borrows from entry, which has to stay in scope until the last use of session.
    const engine::RenderSession& session = *entry.value().session;
    // Built once for the request, so all its points are answered against the same state of the
    // document.
    Result<engine::CoordinateMapping> mapping = engine::coordinate_mapping(
        session.source(), session.current_document(), session.library_definitions());
    if (!mapping.ok()) return mapping.error();

    v1::MapPointsResponse response;
    response.mutable_points()->Reserve(request.points_size());
    for (const v1::NormalizedPoint& point : request.points()) {
        v1::MappedPoint* mapped = response.add_points();
        const std::optional<engine::MappedPoint> result =
            mapping.value().map(from.value(), to.value(), point.x(), point.y());
        // An unmapped point still takes its place in the list, so the answer at index i belongs to
        // the request's point i. If the second of three points has no counterpart, the response
        // holds three entries marked true, false, true.
        mapped->set_mapped(result.has_value());
        // Calling mutable_point would create the submessage, so an unmapped entry is left without
        // one.
        if (result.has_value()) {
            mapped->mutable_point()->set_x(result->first);
            mapped->mutable_point()->set_y(result->second);
        }
    }
    return response;
}

// Reads the session and returns three numbers; nothing is laid over the document. A client that
// wants to see the fit has to send it back as a draft.
Result<v1::FitPerspectiveResponse> RenderService::fit_perspective(
    const v1::FitPerspectiveRequest& request, ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    if (static_cast<std::size_t>(request.guides_size()) > engine::k_max_guides) {
        return invalid_argument(
            "guides", "more than " + std::to_string(engine::k_max_guides) + " guides", k_not_valid);
    }
    std::vector<engine::Guide> guides;
    guides.reserve(static_cast<std::size_t>(request.guides_size()));
    for (const v1::Guide& guide : request.guides()) {
        // With other directions refused here, horizontal = false below can mean vertical and
        // nothing else.
        if (guide.direction() != v1::GUIDE_DIRECTION_VERTICAL &&
            guide.direction() != v1::GUIDE_DIRECTION_HORIZONTAL) {
            return invalid_argument("guides", "a guide has no direction", k_not_valid);
        }
        guides.push_back(engine::Guide{
            .start = {.x = guide.start().x(), .y = guide.start().y()},
            .end = {.x = guide.end().x(), .y = guide.end().y()},
            .horizontal = guide.direction() == v1::GUIDE_DIRECTION_HORIZONTAL,
        });
    }
    const engine::RenderSession& session = *entry.value().session;
    Result<engine::Upright> upright = engine::upright_from_guides(
        session.source(), session.current_document(), guides, session.library_definitions());
    if (!upright.ok()) return upright.error();
    v1::FitPerspectiveResponse response;
    response.set_angle(upright.value().angle);
    response.set_vertical(upright.value().vertical);
    response.set_horizontal(upright.value().horizontal);
    return response;
}

}  // namespace palomir::service::detail

/*
 * Plans the retouch spots of a document as a chain of graph nodes in document order, where a spot
 * reads the result of the active ones before it. Heal and clone spots become nodes straight away,
 * while a removal first looks up a baked fill and, if there is none, records a pending bake and
 * leaves the render as it was. Removals are analysed on a second chain at full resolution, held in
 * FullResolution, and each node added to the render's chain is followed on that one so that both
 * carry the same spots.
 */
#include "palomir/engine/plan_retouch.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

// The photo at full resolution carrying every spot planned so far, which
// the removals read.
struct FullResolution {
    // False when no active spot removes, when there is no full-resolution photo, or once a removal
    // lacks its fill. Removals are then passed over and follow does nothing.
    bool available = false;
    // The render's own image is the full-resolution one.
    bool same = false;
    // Read once from the photo's descriptor; removal windows and boxes are worked out against it,
    // not against the render's size.
    pipeline::ImageSize size;
    // The end of the full-resolution chain. It equals the render's current node while same is
    // true.
    NodeId node;
};

// Names the spot by its id, so that a refusal can be traced to one spot among many.
Error spot_error(const document::RetouchSpot& spot, const Error& refusal) {
    return Error(ErrorCode::invalid_parameter, "the retouch spot cannot be rendered")
        .with_detail("adjustment", std::string("retouch"))
        .with_detail("retouch_spot", spot.id)
        .with_detail("reason", reason_of(refusal));
}

// Adds the same step to the full-resolution branch unless it is the render's own.
template <typename Step>
Status follow(FullResolution& full, NodeId current, Step&& step) {
    // Without the branch there is nothing to keep in step, which is not an error.
    if (!full.available) {
        return Status();
    }
    // One chain serves both purposes here, so the node just added is taken over instead of being
    // added twice.
    if (full.same) {
        full.node = current;
        return Status();
    }
    // The step is applied to the end of the branch, not to current; on failure full.node keeps its
    // earlier value.
    Result<NodeId> added = step(full.node);
    if (!added.ok()) {
        return added.error();
    }
    full.node = added.value();
    return Status();
}

// Returns the new end of the render's chain, or current unchanged when the removal adds nothing.
// The caller must have checked full.available, since full.size and full.node are read without a
// test.
Result<NodeId> plan_removal(Graph& graph, NodeId current, const document::RetouchSpot& spot,
                            const operators::RetouchData& data, FullResolution& full,
                            const PlanContext& context) {
    const std::optional<operators::RemovalWindow> window =
        operators::removal_window(data, full.size);
    // A removal without a window adds no node and asks for no bake, and full stays available for
    // the removals after it.
    if (!window.has_value()) {
        return current;
    }
    const ai::ModelManifest* model = ai::find_model("big-lama");
    PALOMIR_CHECK(model != nullptr, "the registry has the model of the removal");
    // The analysis reads the full-resolution chain with the earlier spots on it, and its hash goes
    // into the key that both the lookup and the pending bake use.
    Result<NodeId> analysis = operators::add_removal_analysis(graph, full.node, data, *window);
    if (!analysis.ok()) {
        return analysis.error();
    }
    const Hash128 key = baked_result_key(*model, graph.hash(analysis.value()));
    if (context.baked.removal_fill) {
        const std::array<double, 4> box = operators::removal_box(*window, full.size);
        Result<std::shared_ptr<const operators::RemovalFill>> fill =
            context.baked.removal_fill(key, box[0], box[1], box[2], box[3]);
        // An error ends the planning, whereas a null fill only means that there is none for this
        // key and leads on to the pending bake.
        if (!fill.ok()) {
            return fill.error();
        }
        if (fill.value() != nullptr) {
            Result<NodeId> filled =
                operators::add_retouch_removal(graph, current, data, fill.value());
            if (!filled.ok()) {
                return filled.error();
            }
            // The same fill goes onto the full-resolution chain, so that the analysis of a later
            // removal sees this spot already filled.
            const Status followed = follow(full, filled.value(), [&](NodeId node) {
                return operators::add_retouch_removal(graph, node, data, fill.value());
            });
            if (!followed.ok()) {
                return followed.error();
            }
            return filled.value();
        }
    }
    // The baker paints the window the analysis was made for.
    PendingBake bake = make_pending_bake(graph, *model, analysis.value(), key, "retouch", spot.id);
    bake.removal_window = *window;
    add_pending_bake(context, std::move(bake));
    // A later removal would read an image that lacks this fill.
    full.available = false;
    // Heal and clone spots after this one are still planned. With two unfilled removals only the
    // first is recorded now; the second gets its turn in a plan that finds the first fill.
    return current;
}

}  // namespace

// A removal at zero opacity is inactive too, so it requests neither a bake nor the full-resolution
// photo.
bool spot_active(const document::RetouchSpot& spot) { return spot.enabled && spot.opacity != 0.0; }

operators::RetouchData retouch_data_of(const document::RetouchSpot& spot) {
    operators::RetouchData data;
    switch (spot.mode) {
        case document::RetouchMode::heal:
            data.method = operators::RetouchMethod::heal;
            break;
        case document::RetouchMode::clone:
            data.method = operators::RetouchMethod::clone;
            break;
        // Every mode other than heal and clone is planned as a removal.
        default:
            data.method = operators::RetouchMethod::remove;
            break;
    }
    if (const auto* ellipse = std::get_if<document::RetouchEllipse>(&spot.shape)) {
        data.shape =
            operators::RetouchEllipse{ellipse->centre.x, ellipse->centre.y, ellipse->radius_x,
                                      ellipse->radius_y, ellipse->rotation};
    } else {
        // A shape that is not an ellipse must be a brush, or std::get throws.
        operators::RetouchBrush brush;
        for (const document::RetouchStroke& stroke :
             std::get<document::RetouchBrush>(spot.shape).strokes) {
            operators::RetouchStroke converted{.radius = stroke.radius, .points = {}};
            for (const document::BrushPoint& point : stroke.points) {
                converted.points.push_back({point.x, point.y, point.pressure});
            }
            brush.strokes.push_back(std::move(converted));
        }
        data.shape = std::move(brush);
    }
    data.offset = {spot.source_offset.x, spot.source_offset.y};
    // The document holds percentages and the operators take fractions, so a feather of 25 becomes
    // 0.25.
    data.feather = spot.feather / 100.0;
    data.opacity = spot.opacity / 100.0;
    return data;
}

Result<NodeId> plan_retouch(Graph& graph, NodeId input, const PlanContext& context) {
    const auto& spots = context.document.retouch_spots();
    FullResolution full;
    // The full-resolution photo is planned only when an active spot needs it.
    const bool removes = std::any_of(spots.begin(), spots.end(), [](const auto& spot) {
        return spot_active(spot) && spot.mode == document::RetouchMode::remove;
    });
    if (removes) {
        Result<std::optional<NodeId>> photo = plan_full_resolution(graph, context, "retouch");
        if (!photo.ok()) {
            return photo.error();
        }
        // An absent photo is no error: full stays unavailable and the loop passes over the
        // removals.
        if (photo.value().has_value()) {
            full.available = true;
            full.size = graph.descriptor(*photo.value()).size;
            // Hashes are compared, not node ids, so the render's image is recognised even when the
            // photo was planned as another node. The branch then starts at input and no node is
            // added twice.
            full.same = graph.hash(*photo.value()) == graph.hash(input);
            full.node = full.same ? input : *photo.value();
        }
    }
    NodeId current = input;
    for (const document::RetouchSpot& spot : spots) {
        if (!spot_active(spot)) {
            continue;
        }
        // The converted values are checked here, before any node is added for this spot.
        Result<operators::RetouchData> data = operators::retouch_data(retouch_data_of(spot));
        if (!data.ok()) {
            return spot_error(spot, data.error());
        }
        if (data.value().method == operators::RetouchMethod::remove) {
            if (!full.available) {
                continue;
            }
            Result<NodeId> removed =
                plan_removal(graph, current, spot, data.value(), full, context);
            if (!removed.ok()) {
                return removed.error();
            }
            current = removed.value();
            continue;
        }
        Result<NodeId> touched = operators::add_retouch_spot(graph, current, data.value());
        if (!touched.ok()) {
            return touched.error();
        }
        // The render's chain must move first, because follow copies current when both chains are
        // the same.
        current = touched.value();
        const Status followed = follow(full, current, [&](NodeId node) {
            return operators::add_retouch_spot(graph, node, data.value());
        });
        if (!followed.ok()) {
            return followed.error();
        }
    }
    return current;
}

}  // namespace palomir::engine::detail

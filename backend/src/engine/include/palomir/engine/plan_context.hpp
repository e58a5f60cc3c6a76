#pragma once

// What a render asks of its plan (RenderRequest) and what every plan function
// may read while the planner walks the operators (PlanContext), including the
// facts the walk records on its way.
//
// A request is a plain value. A context lives for one walk on one thread;
// plan functions receive it as a constant and only the walk writes it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/operators/raw_prepare.hpp"
#include "palomir/operators/warp.hpp"
#include "palomir/operators/watermark.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine {

// What a render is for; the output plans act only for exports.
enum class RenderPurpose : std::uint8_t {
    viewport = 0,  // renders of render sessions and their size queries
    thumbnail = 1,
    output = 2,  // exports, pictures, frame reads, output sizes, the planner's own
    sample = 3,  // colour sampling
};

// The mask of one local adjustment shown over (or instead of) the picture.
struct MaskView {
    std::string local_adjustment_id;
    std::optional<std::uint64_t> part;
    std::uint8_t mode = 0;  // 0 over the picture, 1 the mask alone
    std::array<double, 3> color{};
    double opacity = 1.0;

    friend bool operator==(const MaskView&, const MaskView&) = default;
};

struct RenderRequest {
    RenderPurpose purpose = RenderPurpose::viewport;
    // Set by callers together with purposes export and sample; read by no plan.
    bool exact = false;
    double scale = 1.0;  // in (0, 1], of the photo's full size
    pipeline::OutputColor output_color;
    // The brightness of white on the output: 1 for a standard range.
    double target_white = 1.0;
    std::uint8_t output_sharpening = 0;  // 0 none, 1 low, 2 standard, 3 high
    // The overlay stamped on an export and where it goes.
    std::optional<
        std::pair<std::shared_ptr<const operators::PictureSource>, operators::WatermarkPlacement>>
        watermark;
    std::uint8_t bits = 0;  // per channel of the output; 8 is dithered
    std::optional<MaskView> mask_view;
    // A small picture shown as a preview (a film's or a look's tile), often
    // one of several of the same photo that differ only in their look: it
    // keeps the photo entering its look in the node cache for the next, so
    // that everything before the look is computed once. Its pixels are those
    // of the same render without it.
    bool preview = false;
    // The ids of the local adjustments a draft moves, as a session sees
    // them beside its committed document: a viewport keeps the image blended
    // before the first of them, so that each step of a drag blends only from
    // the moving one on. Changes how the plan is cut, never the picture.
    std::vector<std::string> moving_local_adjustments;
    // The settings a draft moves beside the session's committed document:
    // pairs of an adjustment's id and one of its parameters, or an empty
    // parameter when the adjustment was switched on or off. A viewport keeps
    // the image entering the first operator that reads one of them, so that
    // each step of a drag renders from that operator on and reuses what lies
    // before it (the lens, the spots, the turn of a crop beneath an exposure
    // drag). Changes how the plan is cut, never the picture.
    std::vector<std::pair<std::string, std::string>> moving_settings;
    // A draft frame rendered smaller than its settled frame will be: the
    // photo is reduced straight after the demosaic, before its colour
    // matrices, and kept there, so that a step of a white balance drag
    // renders from a small image instead of reducing the whole photo again.
    // The colour matrices and the reduction commute up to rounding, so the
    // picture differs from the settled one's only there; the photo at full
    // resolution stays planned for what reads it (denoising, retouching).
    bool reduced_draft = false;
    // With `reduced_draft`, the request of the settled frame: the viewport's
    // at its full scale. Where the first operator that reads a moving
    // setting comes after the photo's reduction, each walk of the draft (its
    // frame, the measuring and the histogram renders) takes the image
    // entering that operator from the settled frame's, which the drag's
    // frames at full size left in the node cache, reduced to its own size
    // and kept: a drag that goes to a smaller scale then renders only from
    // that operator on, instead of everything before it anew (the lens, the
    // spots, the turn) at the new scale. The reduced image differs from the
    // one rendered at the smaller scale by the resampling and by what was
    // computed at the larger scale before it; a draft frame, replaced by the
    // settled one. Null otherwise, and never for the settled frame itself.
    std::shared_ptr<const RenderRequest> settled = nullptr;
};

namespace detail {

struct PlanContext {
    PlanContext(const Source& source, const document::EditDocument& document,
                const RenderRequest& request, const LibraryResources& resources,
                const BakedResults& baked, std::vector<PendingBake>* pending_bakes);

    const Source& source;
    const document::EditDocument& document;
    const RenderRequest& request;
    const LibraryResources& resources;
    const BakedResults& baked;
    // Where plans record what is not baked yet; null records nothing.
    std::vector<PendingBake>* pending_bakes;
    // Whether the render's checkpoints stay in the node cache for the
    // renders that follow: a viewport's do, by the request's purpose. A walk
    // planned within another walk's graph takes the outer walk's, so that
    // the images both plan alike are kept alike and their cells shared.
    bool keeps_checkpoints;
    // Whether the photo entering the look stays in the node cache: a
    // preview's does. A walk planned within another walk's graph takes the
    // outer walk's.
    bool keeps_look_input;
    // Exactly when the source is a mosaic of camera RAW data.
    std::optional<operators::RawPrepareData> raw_prepare;
    // Recorded by the walk, in the order it reaches them.
    std::optional<pipeline::NodeId> full_resolution;  // at the resample operator
    // Entering the first colour matrix, for a reduced draft.
    std::optional<pipeline::NodeId> before_colour;
    std::optional<pipeline::NodeId> source_grid;       // entering the warp
    std::optional<operators::WarpData> warp_data;      // after the warp added a node
    std::optional<pipeline::NodeId> mask_weight;       // before the local adjustments
    std::optional<pipeline::PixelRegion> crop_window;  // after the crop window
    // Only in the reduced plan by which tone mapping measures highlights.
    bool measures_highlights = false;

    // The RAW data of the source. Contract: the source is camera RAW data.
    const io::RawImage& image() const;
    // Contract: the source is a mosaic (raw_prepare is present).
    const operators::RawPrepareData& prepare() const;
    // Whether the source is camera RAW data with one sample per photosite.
    bool is_mosaic() const;
};

// Returns the node that carries the image after the operator: the input when
// the operator changes nothing.
using PlanFunction = Result<pipeline::NodeId> (*)(pipeline::Graph& graph, pipeline::NodeId input,
                                                  const PlanContext& context);

}  // namespace detail
}  // namespace palomir::engine

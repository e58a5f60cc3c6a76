#pragma once

// What the renders of a session's drafts cost, per kind of draft, and the
// reduction at which the next frame of a draft is rendered so that a drag
// keeps getting frames within the pacing's budget.
//
// Threads: a value; a session keeps one under its lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "palomir/engine/render_session.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

// The kind of a draft: the settings and the local adjustments it moves (a
// drag of one slider is one kind from its first step to its last).
Hash128 draft_kind(const std::vector<std::pair<std::string, std::string>>& moving_settings,
                   const std::vector<std::string>& moving_local_adjustments);

// Whether the frame planned as `plan` keeps images that the frame shown
// before it (planned as `before`) computed without keeping: a draft keeps
// what lies before the settings it moves (the lightness a sharpening or a
// local contrast reads, the image entering the first moving operator) so
// that its steps render only from there, and where the settled frame held
// that image only for the moment, the draft's first frame renders it again
// to keep it, a cost the steps after it do not have. Where the settled
// frame kept it too (an exposure drag's input, a checkpoint of every
// render), the first frame fills nothing. True without a frame before.
bool kept_images_filled(const pipeline::Graph& plan, const pipeline::Graph* before);

// The share of the nodes that the frame planned as `plan` computes (beyond
// the images the frame before kept) that it computes only to fill the images
// kept for the drag (kept_images_filled): what the steps after it no longer
// render. 0 where it fills none, 1 without a frame before. A fully edited
// photo's clarity drag fills a lightness of a few nodes and renders some
// forty more at every step, so its first frame says nearly what the steps
// will cost; on a photo of few edits a sharpening fills more than its steps
// render.
double kept_images_share(const pipeline::Graph& plan, const pipeline::Graph* before);

class DraftCosts {
  public:
    // Estimates kept per kind; the cost taken is their median (the lower of
    // two), so that neither the one render that first fills the caches at a
    // new scale (far slower than the renders after it) nor one quick render
    // moves the factor.
    static constexpr std::size_t k_estimates = 3;
    // Kinds remembered; the one noted longest ago goes first.
    static constexpr std::size_t k_kinds = 8;

    // The share of a frame's cost at full size that does not shrink with
    // the frame: the analyses of the whole photo at full resolution, the
    // measuring render of a fixed size, the planning and the per-node
    // overheads. A frame `f` times smaller on each side is taken to cost
    // this share plus the rest divided by f², so that a costly draft's
    // frames go to the factor that fits at once instead of one factor a
    // step, each step a render at a new scale that starts from nothing.
    static constexpr double k_fixed_share = 0.2;

    // Frames of the kind's last factor stay at it while they fit the
    // budget; a finer factor is taken once its frames cost at most this
    // share of the budget, and only at the start of a drag (after the
    // kind's draft was rendered at full size at a rest). A step waits for
    // the render under way and then its own, so a factor whose frames pass
    // the budget soon makes answers of twice the budget and more; a frame
    // at a new scale renders the photo afresh from the reduction on, so the
    // factor changes seldom, and never finer in the middle of a drag.
    static constexpr double k_finer_share = 0.6;
    // A factor that none of the kind's estimates was measured at is taken
    // for a frame only when its foreseen cost fits within this share of the
    // budget: the fixed share is a rule of thumb, and the first frame at a
    // new scale is slower than the ones after it, since it fills the caches
    // at that scale.
    static constexpr double k_foreseen_share = 0.8;

    // The factor by which each side of the next frame of a draft of `kind` is
    // divided: while the kind's cost is unknown, the factor of the last paced
    // frame of any kind (1 before the first), whose scale the caches hold
    // and whose cost is likely alike, the document being the same; else the
    // kind's last paced factor while its frames fit the budget, otherwise
    // the least factor whose frame fits in the budget (with room where the
    // kind was not measured at it), at most the pacing's most.
    std::uint32_t reduction(Hash128 kind, const DraftPacing& pacing) const;

    // Notes that a render of a draft of `kind`, `reduction` times smaller on
    // each side, took `nanoseconds`; its cost at full size follows from the
    // fixed share above. The first render of a kind at full size that filled
    // images kept for the drag (`filled`, their share of its nodes,
    // kept_images_share) also rendered what the drag's later renders start
    // from: it counts without that share, at least at half (the least the
    // later renders were found to cost of such a frame), and only until the
    // kind's next render at full size, which replaces it. One that filled a
    // small share, or found them kept already, costs about what the next
    // steps will: halved, a costly drag would render its second frame at
    // full size too and go smaller only in the middle of the drag, the step
    // sent then waiting for that frame and the first smaller one from cold
    // caches. A render `paced` as above becomes the kind's last factor; one
    // at full size after a rest does not.
    void note(Hash128 kind, std::uint32_t reduction, std::uint64_t nanoseconds, bool paced,
              double filled = 1.0);

    // The most of a first frame's cost taken to be filling the kept images.
    static constexpr double k_first_fill_most = 0.5;

    // Adds `nanoseconds` to the kind's newest estimate, scaled as that
    // estimate's frame was: the time its histograms took, measured after it
    // on a render of their own. The next step's render waits for that
    // measurement on the render thread, so a frame costs a drag its render
    // and its measurement together; a costly document's full-size frame
    // that fits the budget on its own would otherwise hold the drag at a
    // step of a budget and a half. Nothing for a kind with no estimate.
    void note_measurement(Hash128 kind, std::uint64_t nanoseconds);

    // The kind's cost of a render at full size, in nanoseconds; 0 when unknown.
    std::uint64_t cost(Hash128 kind) const;

  private:
    struct Kind {
        Hash128 key;
        std::vector<std::uint64_t> estimates;  // newest last
        // The factor each estimate was measured at; 0 for the first, counted
        // without its fill.
        std::vector<std::uint32_t> factors;
        std::uint32_t last_reduction = 1;
        // The last render of the kind was at full size at a rest.
        bool rested = false;
        // The estimates hold the kind's first render at full size, without its
        // fill.
        bool provisional = false;
        // The share of the first render's cost that the steps render too.
        double first_share = 0.5;
    };
    const Kind* find(Hash128 kind) const;

    std::vector<Kind> kinds_;  // noted longest ago first
    std::uint32_t recent_ = 1;
};

}  // namespace palomir::engine::detail

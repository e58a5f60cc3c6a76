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

namespace palomir::engine::detail {

// The kind of a draft: the settings and the local adjustments it moves (a
// drag of one slider is one kind from its first step to its last).
Hash128 draft_kind(const std::vector<std::pair<std::string, std::string>>& moving_settings,
                   const std::vector<std::string>& moving_local_adjustments);

class DraftCosts {
  public:
    // Estimates kept per kind; the cost taken is their median (the lower of
    // two), so that neither the one render that first fills the caches at a
    // new scale (far slower than the renders after it) nor one quick render
    // moves the factor.
    static constexpr std::size_t k_estimates = 3;
    // Kinds remembered; the one noted longest ago goes first.
    static constexpr std::size_t k_kinds = 8;

    // Frames of the kind's last factor stay at it while they cost at most
    // this share of the budget; a finer factor is taken once its frames cost
    // at most the second share, and only at the start of a drag (after the
    // kind's draft was rendered at full size at a rest). A frame at a new
    // scale renders the photo afresh from the reduction on, so the factor
    // changes seldom, and never finer in the middle of a drag.
    static constexpr double k_coarser_share = 1.25;
    static constexpr double k_finer_share = 0.6;

    // The factor by which each side of the next frame of a draft of `kind` is
    // divided: while the kind's cost is unknown, the factor of the last paced
    // frame of any kind (1 before the first), whose scale the caches hold
    // and whose cost is likely alike, the document being the same; else the
    // kind's last
    // paced factor while its frames stay near the budget (the shares above),
    // otherwise the least factor whose frame fits in the budget, at most the
    // pacing's most.
    std::uint32_t reduction(Hash128 kind, const DraftPacing& pacing) const;

    // Notes that a render of a draft of `kind`, `reduction` times smaller on
    // each side, took `nanoseconds`: a render of full size is taken to cost
    // the square of the factor times as much. The first render of a kind at
    // full size also fills the checkpoints that the drag's later renders
    // start from, and counts at half its cost. A render `paced` as above
    // becomes the kind's last factor; one at full size after a rest does not.
    void note(Hash128 kind, std::uint32_t reduction, std::uint64_t nanoseconds, bool paced);

    // The kind's cost of a render at full size, in nanoseconds; 0 when unknown.
    std::uint64_t cost(Hash128 kind) const;

  private:
    struct Kind {
        Hash128 key;
        std::vector<std::uint64_t> estimates;  // newest last
        std::uint32_t last_reduction = 1;
        // The last render of the kind was at full size at a rest.
        bool rested = false;
    };
    const Kind* find(Hash128 kind) const;

    std::vector<Kind> kinds_;  // noted longest ago first
    std::uint32_t recent_ = 1;
};

}  // namespace palomir::engine::detail

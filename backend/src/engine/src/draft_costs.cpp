#include "palomir/engine/draft_costs.hpp"

#include <algorithm>

namespace palomir::engine::detail {
namespace {

// The share of the cost at full size that a frame `factor` times smaller on
// each side costs.
double share_at(std::uint32_t factor) {
    const double area = 1.0 / (static_cast<double>(factor) * factor);
    return DraftCosts::k_fixed_share + (1.0 - DraftCosts::k_fixed_share) * area;
}

}  // namespace

Hash128 draft_kind(const std::vector<std::pair<std::string, std::string>>& moving_settings,
                   const std::vector<std::string>& moving_local_adjustments) {
    Hasher hasher;
    hasher.add_uint64(moving_settings.size());
    for (const auto& [adjustment, parameter] : moving_settings) {
        hasher.add_string(adjustment).add_string(parameter);
    }
    hasher.add_uint64(moving_local_adjustments.size());
    for (const std::string& id : moving_local_adjustments) {
        hasher.add_string(id);
    }
    return hasher.finish();
}

namespace {

using HashKey = std::pair<std::uint64_t, std::uint64_t>;

HashKey key_of(const Hash128& hash) { return {hash.high, hash.low}; }

bool holds(const std::vector<HashKey>& sorted, const Hash128& hash) {
    return std::binary_search(sorted.begin(), sorted.end(), key_of(hash));
}

// The images of `graph` by hash: those it computed without keeping them
// (`passing`) and those it kept, each sorted.
void images_of(const pipeline::Graph& graph, std::vector<HashKey>& passing,
               std::vector<HashKey>& kept) {
    for (std::uint32_t id = 0; id < graph.size(); ++id) {
        const pipeline::NodeId node{id};
        (graph.node(node).cache_policy() == pipeline::CachePolicy::checkpoint ? kept : passing)
            .push_back(key_of(graph.hash(node)));
    }
    std::sort(passing.begin(), passing.end());
    std::sort(kept.begin(), kept.end());
}

// Counts the nodes of `graph` that a render computes to make the images
// `marked` holds, walking each one's inputs up to the images the node cache
// holds already (`cached`). Every input's id is lower than its reader's.
std::size_t computed(const pipeline::Graph& graph, std::vector<bool> marked,
                     const std::vector<bool>& cached) {
    std::size_t count = 0;
    for (std::uint32_t id = static_cast<std::uint32_t>(graph.size()); id-- > 0;) {
        if (!marked[id] || cached[id]) {
            continue;
        }
        ++count;
        for (const pipeline::NodeId input : graph.inputs(pipeline::NodeId{id})) {
            marked[input.value] = true;
        }
    }
    return count;
}

}  // namespace

double kept_images_share(const pipeline::Graph& plan, const pipeline::Graph* before) {
    if (before == nullptr) {
        return 1.0;
    }
    // The images of the frame before that it computed without keeping them.
    // One that its graph keeps in one place and computes in another counts
    // too: a fully edited photo's sharpening lightness is such an image, and
    // its draft's first frame still renders it anew.
    std::vector<HashKey> passing;
    std::vector<HashKey> kept;
    images_of(*before, passing, kept);
    const std::size_t size = plan.size();
    std::vector<bool> filling(size, false);
    std::vector<bool> read(size, false);
    std::vector<bool> cached(size, false);
    bool any = false;
    for (std::uint32_t id = 0; id < size; ++id) {
        const pipeline::NodeId node{id};
        const bool checkpoint = plan.node(node).cache_policy() == pipeline::CachePolicy::checkpoint;
        const bool computed_before = holds(passing, plan.hash(node));
        filling[id] = checkpoint && computed_before;
        any = any || filling[id];
        cached[id] = !computed_before && holds(kept, plan.hash(node));
        for (const pipeline::NodeId input : plan.inputs(node)) {
            read[input.value] = true;
        }
    }
    if (!any) {
        return 0.0;
    }
    // What the frame renders: everything its outputs need beyond the cache.
    std::vector<bool> outputs(size, false);
    for (std::uint32_t id = 0; id < size; ++id) {
        outputs[id] = !read[id];
    }
    const std::size_t rendered = computed(plan, std::move(outputs), cached);
    const std::size_t filled = computed(plan, std::move(filling), cached);
    return rendered == 0
               ? 1.0
               : std::min(1.0, static_cast<double>(filled) / static_cast<double>(rendered));
}

bool kept_images_filled(const pipeline::Graph& plan, const pipeline::Graph* before) {
    return kept_images_share(plan, before) > 0.0;
}

const DraftCosts::Kind* DraftCosts::find(Hash128 kind) const {
    const auto found = std::find_if(kinds_.begin(), kinds_.end(),
                                    [&](const Kind& known) { return known.key == kind; });
    return found == kinds_.end() ? nullptr : &*found;
}

std::uint64_t DraftCosts::cost(Hash128 kind) const {
    const Kind* known = find(kind);
    if (known == nullptr || known->estimates.empty()) {
        return 0;
    }
    std::vector<std::uint64_t> sorted = known->estimates;
    std::sort(sorted.begin(), sorted.end());
    return sorted[(sorted.size() - 1) / 2];
}

std::uint32_t DraftCosts::reduction(Hash128 kind, const DraftPacing& pacing) const {
    const Kind* known = find(kind);
    const std::uint64_t full = cost(kind);
    const std::uint32_t most = std::max<std::uint32_t>(pacing.most_reduction, 1);
    if (known == nullptr || full == 0) {
        return std::min(recent_, most);
    }
    const double budget = static_cast<double>(pacing.frame_budget.count());
    const double estimate = static_cast<double>(full);
    const std::uint32_t last = std::min(known->last_reduction, most);
    // Whether a frame `factor` times smaller on each side costs at most
    // `share` of the budget.
    const auto fits = [&](std::uint32_t factor, double share) {
        return estimate * share_at(factor) <= share * budget;
    };
    // A factor the kind's frames were not measured at must fit with room.
    const auto measured = [&](std::uint32_t factor) {
        return std::find(known->factors.begin(), known->factors.end(), factor) !=
               known->factors.end();
    };
    std::uint32_t least = 1;
    while (least < most && !fits(least, measured(least) ? 1.0 : k_foreseen_share)) {
        ++least;
    }
    if (least > last) {
        return least;
    }
    if (!known->rested) {
        return last;
    }
    for (std::uint32_t finer = least; finer < last; ++finer) {
        if (fits(finer, k_finer_share)) {
            return finer;
        }
    }
    return last;
}

void DraftCosts::note(Hash128 kind, std::uint32_t reduction, std::uint64_t nanoseconds, bool paced,
                      double filled) {
    auto found = std::find_if(kinds_.begin(), kinds_.end(),
                              [&](const Kind& known) { return known.key == kind; });
    Kind noted;
    if (found != kinds_.end()) {
        noted = std::move(*found);
        kinds_.erase(found);
    } else {
        noted.key = kind;
        if (kinds_.size() >= k_kinds) {
            kinds_.erase(kinds_.begin());
        }
    }
    const std::uint32_t factor = std::max<std::uint32_t>(reduction, 1);
    const bool first = noted.estimates.empty() && factor == 1 && filled > 0.0;
    // The steps after the first frame render what it rendered beyond the
    // kept images; their share of it is at least a half.
    const double steps_share = 1.0 - std::clamp(filled, 0.0, k_first_fill_most);
    if (noted.provisional && factor == 1) {
        noted.estimates.clear();
        noted.factors.clear();
    }
    noted.provisional = first || (noted.provisional && factor != 1);
    if (first) {
        noted.first_share = steps_share;
    }
    noted.estimates.push_back(
        first ? static_cast<std::uint64_t>(static_cast<double>(nanoseconds) * steps_share)
              : static_cast<std::uint64_t>(static_cast<double>(nanoseconds) / share_at(factor)));
    // The first frame without its fill says little of the frames at full size
    // after it.
    noted.factors.push_back(first ? 0 : factor);
    if (noted.estimates.size() > k_estimates) {
        noted.estimates.erase(noted.estimates.begin());
        noted.factors.erase(noted.factors.begin());
    }
    if (paced) {
        noted.last_reduction = factor;
        recent_ = noted.last_reduction;
    }
    noted.rested = !paced;
    kinds_.push_back(std::move(noted));
}

void DraftCosts::note_measurement(Hash128 kind, std::uint64_t nanoseconds) {
    const auto found = std::find_if(kinds_.begin(), kinds_.end(),
                                    [&](const Kind& known) { return known.key == kind; });
    if (found == kinds_.end() || found->estimates.empty()) {
        return;
    }
    const std::uint32_t factor = found->factors.back();
    found->estimates.back() +=
        factor == 0
            ? static_cast<std::uint64_t>(static_cast<double>(nanoseconds) * found->first_share)
            : static_cast<std::uint64_t>(static_cast<double>(nanoseconds) / share_at(factor));
}

}  // namespace palomir::engine::detail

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

bool kept_images_filled(const pipeline::Graph& plan, const pipeline::Graph* before) {
    if (before == nullptr) {
        return true;
    }
    // The images of the frame before that it computed without keeping them,
    // by hash. One that its graph keeps in one place and computes in another
    // counts too: a fully edited photo's sharpening lightness is such an
    // image, and its draft's first frame still renders it anew.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> passing;
    for (std::uint32_t id = 0; id < before->size(); ++id) {
        const pipeline::NodeId node{id};
        if (before->node(node).cache_policy() != pipeline::CachePolicy::checkpoint) {
            passing.emplace_back(before->hash(node).high, before->hash(node).low);
        }
    }
    std::sort(passing.begin(), passing.end());
    for (std::uint32_t id = 0; id < plan.size(); ++id) {
        const pipeline::NodeId node{id};
        if (plan.node(node).cache_policy() == pipeline::CachePolicy::checkpoint &&
            std::binary_search(passing.begin(), passing.end(),
                               std::pair{plan.hash(node).high, plan.hash(node).low})) {
            return true;
        }
    }
    return false;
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
                      bool filled) {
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
    const bool first = noted.estimates.empty() && factor == 1 && filled;
    if (noted.provisional && factor == 1) {
        noted.estimates.clear();
        noted.factors.clear();
    }
    noted.provisional = first || (noted.provisional && factor != 1);
    noted.estimates.push_back(
        first ? nanoseconds / 2
              : static_cast<std::uint64_t>(static_cast<double>(nanoseconds) / share_at(factor)));
    // The halved first frame says little of the frames at full size after it.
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
            ? nanoseconds / 2
            : static_cast<std::uint64_t>(static_cast<double>(nanoseconds) / share_at(factor));
}

}  // namespace palomir::engine::detail

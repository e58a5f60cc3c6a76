/*
 * Does the arithmetic on pixel rectangles: containment, intersection, union and growth by a
 * margin. Right and bottom edges are exclusive and computed in 64 bits, then from_edges checks
 * them and narrows them back to 32-bit fields. Empty regions are handled before any edge is
 * compared, so their position never affects a result.
 */
#include "palomir/pipeline/region.hpp"

#include <algorithm>

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {
namespace {

// Edges are 64-bit so that right and bottom may pass 2^32 while being compared.
void check_edges(std::uint64_t left, std::uint64_t top, std::uint64_t right, std::uint64_t bottom) {
    // The subtractions are unsigned, so edges in the wrong order would wrap to a huge extent.
    PALOMIR_CHECK(
        left <= k_limit && top <= k_limit && right - left <= k_limit && bottom - top <= k_limit,
        "a pixel region fits into 32-bit coordinates");
}

// Callers pass left <= right and top <= bottom.
PixelRegion from_edges(std::uint64_t left, std::uint64_t top, std::uint64_t right,
                       std::uint64_t bottom) {
    check_edges(left, top, right, bottom);
    return PixelRegion{.x = static_cast<std::uint32_t>(left),
                       .y = static_cast<std::uint32_t>(top),
                       .width = static_cast<std::uint32_t>(right - left),
                       .height = static_cast<std::uint32_t>(bottom - top)};
}

std::uint64_t right_of(const PixelRegion& r) { return std::uint64_t{r.x} + r.width; }
std::uint64_t bottom_of(const PixelRegion& r) { return std::uint64_t{r.y} + r.height; }

}  // namespace

bool PixelRegion::contains(const PixelRegion& other) const {
    // An empty region lies within any other, even an empty one, so callers that need pixels must
    // test for emptiness themselves.
    if (other.empty()) {
        return true;
    }
    if (empty()) {
        return false;
    }
    return other.x >= x && other.y >= y && right_of(*this) >= right_of(other) &&
           bottom_of(*this) >= bottom_of(other);
}

PixelRegion bounds(ImageSize size) {
    return PixelRegion{.x = 0, .y = 0, .width = size.width, .height = size.height};
}

PixelRegion intersect(const PixelRegion& a, const PixelRegion& b) {
    if (a.empty() || b.empty()) {
        return {};
    }
    const std::uint64_t left = std::max(a.x, b.x);
    const std::uint64_t top = std::max(a.y, b.y);
    const std::uint64_t right = std::min(right_of(a), right_of(b));
    const std::uint64_t bottom = std::min(bottom_of(a), bottom_of(b));
    // Regions that merely touch share no pixel: columns 0 to 10 and 10 to 20 give left = right =
    // 10, and so an empty result.
    if (left < right && top < bottom) {
        return from_edges(left, top, right, bottom);
    }
    return {};
}

PixelRegion unite(const PixelRegion& a, const PixelRegion& b) {
    if (a.empty()) {
        return b.empty() ? PixelRegion{} : b;
    }
    if (b.empty()) {
        return a;
    }
    // The result is the bounding rectangle, gaps included: columns 0 to 10 and 20 to 30 unite to 0
    // to 30.
    return from_edges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(right_of(a), right_of(b)),
                      std::max(bottom_of(a), bottom_of(b)));
}

// Columns 5 to 15 with margin 8 and a limit of 0 to 20 grow to 0 to 23 and are cut to 0 to 20.
PixelRegion grow_within(const PixelRegion& region, std::uint32_t margin, const PixelRegion& limit) {
    if (region.empty()) {
        return {};
    }
    // Compared before subtracting, because the unsigned difference would wrap below zero.
    std::uint64_t left = margin > region.x ? 0 : region.x - margin;
    std::uint64_t top = margin > region.y ? 0 : region.y - margin;
    std::uint64_t right = right_of(region) + margin;
    std::uint64_t bottom = bottom_of(region) + margin;
    // Runs before the limit is applied, so a margin that grows the region too far fails even where
    // the limit would have cut it.
    check_edges(left, top, right, bottom);

    if (limit.empty()) {
        return {};
    }
    left = std::max<std::uint64_t>(left, limit.x);
    top = std::max<std::uint64_t>(top, limit.y);
    right = std::min(right, right_of(limit));
    bottom = std::min(bottom, bottom_of(limit));
    if (left >= right || top >= bottom) {
        return {};
    }
    return from_edges(left, top, right, bottom);
}

}  // namespace palomir::pipeline

/*
 * Compares a node's tiled renders with its CPU reference and reports the first difference as a
 * test assertion. matches_reference drives the work: it walks the regions from region_table,
 * computes one reference image for each, has the rig render the region once per tile size and
 * hands both images to same_image. The first failure ends the walk, so a message speaks of one
 * region and one tile size. No state is kept here between calls.
 */
#include "node_harness.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "same_bits.hpp"

namespace palomir::testing {

std::vector<pipeline::PixelRegion> region_table(pipeline::ImageSize size) {
    const std::uint32_t w = size.width;
    const std::uint32_t h = size.height;
    const auto at_least = [](std::uint32_t value, std::uint32_t low) {
        return std::max(value, low);
    };
    // Extents are unsigned, so a plain subtraction would wrap on images smaller than the block.
    // With length 7, an extent of 100 gives 93 and an extent of 5 gives 0.
    const auto before_end = [](std::uint32_t extent, std::uint32_t length) {
        return extent > length ? extent - length : 0;
    };
    // Setting the lowest bit makes origin and size odd: a 100 x 80 image gives 33 x 41 pixels at
    // (33, 21) for the fourth entry. Candidates may reach past a small image, since the loop below
    // cuts them.
    const pipeline::PixelRegion candidates[] = {
        {0, 0, w, h},
        {0, 0, 1, 1},
        {w - 1, h - 1, 1, 1},
        {w / 3 | 1, h / 4 | 1, at_least(w / 3, 1) | 1, at_least(h / 2, 1) | 1},
        {0, h / 2, w, 1},
        {w / 2, 0, 1, h},
        {before_end(w, 7), 0, 7, 5},
        {0, before_end(h, 5), 9, 5},
        {before_end(w, 13), h / 3, 13, 11},
        {w / 2 + 1, before_end(h, 3), before_end(w, w / 2 + 1), 3},
    };
    std::vector<pipeline::PixelRegion> regions;
    for (const pipeline::PixelRegion& candidate : candidates) {
        const pipeline::PixelRegion region = pipeline::intersect(candidate, pipeline::bounds(size));
        // Small images make candidates coincide once cut; a 1 x 1 image keeps a single region.
        if (!region.empty() && std::ranges::find(regions, region) == regions.end()) {
            regions.push_back(region);
        }
    }
    return regions;
}

std::span<const std::uint32_t> small_tiles() {
    // The span does not own its elements, so the array must outlive the call.
    static constexpr std::array<std::uint32_t, 3> k_tiles = {7, 16, 64};
    return k_tiles;
}

::testing::AssertionResult same_image(const pipeline::CpuImage& actual,
                                      const pipeline::CpuImage& expected, float tolerance) {
    // The loop indexes both images by the expected size, so unequal sizes must be turned away
    // first.
    if (actual.region != expected.region || actual.values.size() != expected.values.size()) {
        return ::testing::AssertionFailure() << "the images hold different regions or sizes";
    }
    const std::size_t channels = pipeline::channel_count(expected.descriptor.layout);
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        const float a = actual.values[i];
        const float e = expected.values[i];
        // With a tolerance, an expected 4 at 0.001 allows 0.004, while an expected 0.1 still
        // allows 0.001. A NaN difference fails the comparison.
        const bool equal = tolerance == 0.0f
                               ? same_bits(a, e)
                               : std::abs(a - e) <= tolerance * std::max(1.0f, std::abs(e));
        if (!equal) {
            const std::size_t pixel = i / channels;
            return ::testing::AssertionFailure()
                   << "pixel (" << expected.region.x + pixel % expected.region.width << ", "
                   << expected.region.y + pixel / expected.region.width << ") channel "
                   << i % channels << ": " << a << " instead of " << e;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matches_reference(OperatorRig& rig, const pipeline::Graph& graph,
                                             pipeline::NodeId node,
                                             std::span<const std::uint32_t> tile_sizes,
                                             float tolerance) {
    const pipeline::ImageSize size = graph.descriptor(node).size;
    for (const pipeline::PixelRegion& region : region_table(size)) {
        // The reference does not depend on the tile size, so one serves all the renders of the
        // region.
        const pipeline::CpuImage expected = reference_render(graph, node, region);
        for (const std::uint32_t tile : tile_sizes) {
            Result<pipeline::CpuImage> rendered = rig.render(graph, node, region, tile);
            const auto where = [&] {
                return ::testing::Message()
                       << "node '" << graph.node(node).name() << "', region " << region.width << "x"
                       << region.height << " at (" << region.x << ", " << region.y << "), tiles of "
                       << tile << ": ";
            };
            if (!rendered) {
                return ::testing::AssertionFailure() << where() << describe_error(rendered.error());
            }
            if (::testing::AssertionResult same = same_image(*rendered, expected, tolerance);
                !same) {
                return ::testing::AssertionFailure() << where() << same.message();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace palomir::testing

#pragma once

// The check every operator node's tests run: the node rendered through the
// executor with small tiles must equal its CPU reference over a table of
// regions (the whole image, single pixels at opposite corners, odd sizes and
// origins, strips along each border), so region, halo and origin faults show.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "operator_rig.hpp"

namespace palomir::testing {

// Regions of an image of `size`: the whole image, its corner pixels, odd-sized
// regions at odd origins, full-width and full-height strips and blocks that
// touch each border; each cut to the image, empty ones left out.
std::vector<pipeline::PixelRegion> region_table(pipeline::ImageSize size);

// Tile sizes that cut the table's regions into many tiles: 7, 16 and 64.
std::span<const std::uint32_t> small_tiles();

// Equal sample for sample: bit for bit when `tolerance` is 0, else each
// difference at most tolerance x max(1, |expected|).
::testing::AssertionResult same_image(const pipeline::CpuImage& actual,
                                      const pipeline::CpuImage& expected, float tolerance = 0.0f);

// `node` rendered through the executor over every region of
// region_table(its size) with every tile size, compared with reference_render.
::testing::AssertionResult matches_reference(
    OperatorRig& rig, const pipeline::Graph& graph, pipeline::NodeId node,
    std::span<const std::uint32_t> tile_sizes = small_tiles(), float tolerance = 0.0f);

}  // namespace palomir::testing

#pragma once

// What the neighbourhood adjustments (dehaze, local tone, local contrast)
// share when they describe their images and regions: the descriptors they
// accept and make, the input pixels that block partials read, and the block
// grid around the pixels of a region.
//
// Pure functions; any thread.

#include <cstdint>

#include "palomir/kernels/neighbourhood.hpp"
#include "palomir/pipeline/image.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators::detail {

// Four channels, scene-referred linear Rec.2020.
bool is_linear_rec2020(const pipeline::ImageDescriptor& descriptor);

// Four-channel intermediate data of `size`.
bool is_data_image(const pipeline::ImageDescriptor& descriptor, pipeline::ImageSize size);

// A four-channel intermediate data image of width x height, peak 1.
pipeline::ImageDescriptor data_image(std::uint32_t width, std::uint32_t height);

// The input pixels that the partials of `output` cover, for blocks of `block`
// pixels cut into `per_block` partials of at most 16 pixels per side, over an
// image of `size`. A region of partials wholly past the image's edge covers
// none; it asks for the nearest pixel then, so that its input is never empty.
pipeline::PixelRegion partial_pixels(const pipeline::PixelRegion& output, std::uint32_t block,
                                     std::uint32_t per_block, pipeline::ImageSize size);

// The blocks of `block` pixels under the pixels of `output`, grown by one
// block on every side within `grid`: what bilinear sampling between block
// centres reads.
pipeline::PixelRegion block_neighbourhood(const pipeline::PixelRegion& output, std::uint32_t block,
                                          pipeline::ImageSize grid);

// The rows of the block grid `grid` (four channels, blocks of `block` pixels)
// that pixels [x, x + count) of image row y sample; `grid` holds them
// (contract).
kernels::GridRows grid_rows(const pipeline::CpuImage& grid, std::uint32_t block, std::uint32_t x,
                            std::uint32_t count, std::uint32_t y);

}  // namespace palomir::operators::detail

#pragma once

// Reads of bound input textures at image coordinates, for the kernels whose
// output pixels read inputs at other positions than their own (block
// statistics, partial sums, masks sampled between block centres), and the
// loop over output pixels at image coordinates that goes with them. A read
// outside a texture marks the dispatch failed and gives zeros instead of
// touching memory.
//
// Any thread; a plane is used by one dispatch call.

#include <cstdint>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/neighbourhood.hpp"

namespace palomir::kernels {

struct ImagePlane {
    const TextureArgument* texture;
    std::int64_t origin_x;
    std::int64_t origin_y;
    std::uint32_t channels;
    bool* failed;

    // The `channels` floats of image pixel (x, y) and of the `count` - 1
    // pixels after it in its row (at most 16; zeros when they are not all
    // inside).
    const float* operator()(std::uint32_t x, std::uint32_t y, std::uint32_t count = 1) const {
        static constexpr float k_zeros[4 * 16] = {};
        const std::int64_t tx = std::int64_t{x} - origin_x;
        const std::int64_t ty = std::int64_t{y} - origin_y;
        if (count > 16 || float_channels(*texture) != channels ||
            !texels_inside(*texture, tx, ty, count)) {
            *failed = true;
            return k_zeros;
        }
        return float_texel(*texture, tx, ty);
    }
};

// The rows of the four-channel block grid bound as `texture` (its region
// starting at the origin; `cells_x` x `cells_y` blocks of `block` pixels) that
// pixels [x, x + count) of image row y sample; false when they lie outside the
// texture.
inline bool grid_rows(const TextureArgument& texture, std::int64_t origin_x, std::int64_t origin_y,
                      std::uint32_t block, std::uint32_t cells_x, std::uint32_t cells_y,
                      std::uint32_t x, std::uint64_t count, std::uint32_t y, GridRows& rows) {
    if (float_channels(texture) != 4) return false;
    std::uint32_t last = 0;
    grid_columns(x, count, block, cells_x, rows.first, last);
    rows.v = block_position(y, block, cells_y);
    const std::int64_t tx = std::int64_t{rows.first} - origin_x;
    const std::uint64_t columns = last - rows.first + 1;
    const std::int64_t top = std::int64_t{rows.v.low} - origin_y;
    const std::int64_t bottom = std::int64_t{rows.v.high} - origin_y;
    if (!texels_inside(texture, tx, top, columns) || !texels_inside(texture, tx, bottom, columns))
        return false;
    rows.top = float_texel(texture, tx, top);
    rows.bottom = float_texel(texture, tx, bottom);
    return true;
}

// Runs `pixel(X, Y, out)` for every output pixel at image coordinates (the
// output region starting at (x, y)), the output having `channels` floats per
// pixel; k_bad_arguments when the output is not of that many channels or a
// plane read failed.
template <typename Pixel>
int for_each_output_pixel(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                          std::uint32_t x, std::uint32_t y, const TextureArgument& out,
                          std::uint32_t channels, const bool& failed, Pixel&& pixel) {
    if (float_channels(out) != channels) return k_bad_arguments;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t row, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(row);
                          if (status != 0 || !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          float* target = writable_texel(out, ox, oy);
                          for (std::uint64_t k = 0; k < x1 - x0; ++k) {
                              pixel(x + static_cast<std::uint32_t>(x0 + k),
                                    y + static_cast<std::uint32_t>(row), target + channels * k);
                          }
                          if (failed) status = k_bad_arguments;
                      });
    return status;
}

}  // namespace palomir::kernels

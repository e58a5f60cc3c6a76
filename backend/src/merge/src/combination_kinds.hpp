#pragma once

// The four combinations behind combination_for, each in a source of its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "palomir/merge/combinations.hpp"

namespace palomir::merge::detail {

// A zero-filled buffer of floats from calloc, which hands large requests
// fresh zeroed pages instead of writing zeros through them.
struct FreeDeleter {
    void operator()(float* p) const { std::free(p); }
};
using FloatBuffer = std::unique_ptr<float[], FreeDeleter>;

// `per_pixel` floats for each pixel of `size`. Errors: out_of_memory "the
// merge does not fit in memory" with "requested_bytes", also when the byte
// count overflows.
Result<FloatBuffer> allocate_pixels(pipeline::ImageSize size, std::size_t per_pixel);

// Rec. 2020 luminance.
inline float luminance_of(float red, float green, float blue) {
    return 0.2627f * red + 0.678f * green + 0.0593f * blue;
}

Result<std::unique_ptr<Combination>> make_mean(pipeline::ImageSize size);
Result<std::unique_ptr<Combination>> make_exposure(pipeline::ImageSize size);
Result<std::unique_ptr<Combination>> make_trails(pipeline::ImageSize size);
std::unique_ptr<Combination> make_robust(pipeline::ImageSize size,
                                         const std::filesystem::path& target);

}  // namespace palomir::merge::detail

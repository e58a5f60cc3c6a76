#pragma once

// The size check before any resampling of an image to another size: whether
// the change is possible, and the output size the resampling node then uses.
//
// A pure function; any thread.

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// The longest axis, in pixels, that an image may have on either side of a
// resampling.
inline constexpr std::uint32_t k_max_resample_axis = 16777216;

struct ResampleData {
    pipeline::ImageSize output;
};

// INVALID_ARGUMENT "the image cannot be resampled" (argument "output_size")
// when the output is empty, equals the input, or an axis of the input (first)
// or of the output is longer than k_max_resample_axis.
Result<ResampleData> resample_data(pipeline::ImageSize input, pipeline::ImageSize output);

}  // namespace palomir::operators

/*
 * Checks a requested output size against the image's own size and turns an accepted one into
 * ResampleData; a refusal is an error on "output_size" that carries the reason.
 */
#include "palomir/operators/resample.hpp"

#include <fmt/format.h>

namespace palomir::operators {

namespace {

Error refused(std::string reason) {
    return invalid_argument("output_size", std::move(reason), "the image cannot be resampled");
}

bool too_long(pipeline::ImageSize size) {
    return size.width > k_max_resample_axis || size.height > k_max_resample_axis;
}

Error too_long_error(pipeline::ImageSize size) {
    return refused(fmt::format("the size {}x{} has an axis longer than {} pixels", size.width,
                               size.height, k_max_resample_axis));
}

}  // namespace

Result<ResampleData> resample_data(pipeline::ImageSize input, pipeline::ImageSize output) {
    if (output.width == 0 || output.height == 0) {
        return refused("the output size must not be empty");
    }
    // Equality is tested before length, so a 300x200 image asked for 300x200 gets this reason, and
    // so does an overlong image asked for its own size.
    if (output.width == input.width && output.height == input.height) {
        return refused("the output size equals the input size");
    }
    if (too_long(input)) return too_long_error(input);
    if (too_long(output)) return too_long_error(output);
    return ResampleData{output};
}

}  // namespace palomir::operators

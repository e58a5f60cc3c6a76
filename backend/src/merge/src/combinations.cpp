/*
 * Picks the accumulator for a merge kind and gives the accumulators two helpers: zeroed pixel
 * storage whose failure comes back as an error, and a check that a band fits the picture. The
 * exposure blend, for one, allocates through the first before it is built and calls the second
 * before it touches a band.
 */
#include "palomir/merge/combinations.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "combination_kinds.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {

Result<FloatBuffer> allocate_pixels(pipeline::ImageSize size, std::size_t per_pixel) {
    // Sizes come from files: the product is checked before anything is asked
    // for, and one that overflows is reported as the largest request there is.
    std::uint64_t floats = 0;
    std::uint64_t bytes = 0;
    const bool overflows =
        __builtin_mul_overflow(std::uint64_t{size.width}, std::uint64_t{size.height}, &floats) ||
        __builtin_mul_overflow(floats, std::uint64_t{per_pixel}, &floats) ||
        __builtin_mul_overflow(floats, std::uint64_t{sizeof(float)}, &bytes);
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    float* memory = nullptr;
    if (!overflows && bytes <= kLargest && bytes <= std::numeric_limits<std::size_t>::max()) {
        // At least one float is requested, since calloc may return null for zero bytes and that
        // would read as a failure.
        memory = static_cast<float*>(
            std::calloc(std::max<std::size_t>(static_cast<std::size_t>(floats), 1), sizeof(float)));
    }
    if (memory == nullptr) {
        // After an overflow `bytes` is still 0 or has wrapped, so the cap is reported; it is the
        // largest value the signed detail can hold.
        const std::uint64_t requested = overflows ? kLargest : std::min(bytes, kLargest);
        return Error(ErrorCode::out_of_memory, "the merge does not fit in memory")
            .with_detail("requested_bytes", static_cast<std::int64_t>(requested));
    }
    return FloatBuffer(memory);
}

Result<std::unique_ptr<Combination>> combination_for(const MergeSettings& settings,
                                                     pipeline::ImageSize size,
                                                     const std::filesystem::path& path) {
    switch (settings.kind) {
        case MergeKind::exposure:
            return make_exposure(size);
        case MergeKind::light_trails:
            return make_trails(size);
        case MergeKind::noise:
        case MergeKind::night_sky:
        case MergeKind::focus:
        case MergeKind::panorama:
            // The setting counts for these four kinds only; exposure and light trails return
            // before it is read.
            if (settings.removes_movement) {
                return make_robust(size, path);
            }
            return make_mean(size);
    }
    PALOMIR_CHECK(false, "every merge kind has its combination");
    return Error(ErrorCode::internal, "every merge kind has its combination");
}

void check_band(pipeline::ImageSize size, std::uint64_t first_row, std::uint64_t rows,
                std::size_t values, std::size_t per_pixel) {
    // For 10 rows of a merge 100 pixels wide with 4 values a pixel, exactly 4000 values must
    // arrive.
    PALOMIR_CHECK(
        first_row + rows <= size.height && values == std::size_t{size.width} * rows * per_pixel,
        "a band lies within the merge and holds its rows whole");
}

}  // namespace palomir::merge::detail

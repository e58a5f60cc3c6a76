/*
 * Measures what a super-resolution model changed: its painted pixels less a plain resampled
 * enlargement of its input, written as Rec.2020 half floats. The constructor prepares the
 * resampling taps of both axes and the buffers. For a band of rows, add_rows blends enlarged
 * source rows down the image, and enlarged_row supplies those rows decoded, resampled across and
 * kept in a small cache. The input and the change are spans the caller owns and must keep alive,
 * each laid out as three planes.
 */
#include <algorithm>
#include <cstdint>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/super_resolution.hpp"

namespace palomir::operators {

SuperResolutionChange::SuperResolutionChange(std::span<const float> codes, std::uint32_t width,
                                             std::uint32_t height, ModelEncoding encoding,
                                             std::span<std::uint16_t> change)
    : codes_(codes),
      change_(change),
      width_(width),
      height_(height),
      wide_(width * k_factor),
      tall_(height * k_factor),
      encoding_(encoding),
      across_(resample_taps(width, width * k_factor, 0, width * k_factor)),
      down_(resample_taps(height, height * k_factor, 0, height * k_factor)) {
    PALOMIR_CHECK(
        width > 0 && height > 0 && codes.size() >= static_cast<std::size_t>(width) * height * 3 &&
            change.size() >= static_cast<std::size_t>(width) * height * k_factor * k_factor * 3,
        "the model's input and the change hold their planes");
    // All scratch space is sized here for three planes, so the row methods can index by p * wide_
    // without allocating.
    for (CachedRow& row : cache_) row.values.resize(std::size_t{3} * wide_);
    decoded_.resize(std::size_t{3} * width_);
    work_.resize(std::size_t{3} * wide_);
}

// The result refers into the cache. Slots are refilled in turn, so a later miss can overwrite it.
const std::vector<float>& SuperResolutionChange::enlarged_row(std::uint32_t source) {
    for (const CachedRow& row : cache_) {
        if (row.source == source) return row.values;
    }
    CachedRow& row = cache_[next_slot_];
    next_slot_ = (next_slot_ + 1) % k_cached_rows;
    row.source = source;
    const std::size_t plane = std::size_t{width_} * height_;
    for (std::size_t p = 0; p < 3; ++p) {
        const float* codes = codes_.data() + p * plane + std::size_t{source} * width_;
        for (std::uint32_t x = 0; x < width_; ++x) {
            // Decoding comes before the weighted sum, which would otherwise mix codes instead of
            // decoded values.
            decoded_[p * width_ + x] = decode_model_value(codes[x], encoding_);
        }
    }
    for (std::size_t p = 0; p < 3; ++p) {
        const float* decoded = decoded_.data() + p * width_;
        float* out = row.values.data() + p * wide_;
        for (std::uint32_t j = 0; j < wide_; ++j) {
            const float* weights = across_.weights.data() + std::size_t{j} * across_.max_taps;
            float sum = 0.0f;
            for (std::uint32_t k = 0; k < across_.tap_counts[j]; ++k) {
                // Taps past an edge repeat the border pixel: with a first tap of -1, k = 0 and k =
                // 1 both read column 0. Signed arithmetic keeps the -1 from wrapping.
                const std::int64_t column = std::clamp<std::int64_t>(
                    std::int64_t{across_.first_taps[j]} + k, 0, std::int64_t{width_} - 1);
                sum += weights[k] * decoded[column];
            }
            out[j] = sum;
        }
    }
    return row.values;
}

// Bands may come in any order, since a call writes just its own rows of the change. Calls on one
// object share work_ and the cache, so they must not overlap in time.
void SuperResolutionChange::add_rows(std::span<const float> painted, std::uint32_t first,
                                     std::uint32_t count) {
    PALOMIR_CHECK(static_cast<std::uint64_t>(first) + count <= tall_ &&
                      painted.size() >= static_cast<std::size_t>(wide_) * count * 3,
                  "the rows lie within the enlarged photo and hold their values");
    // painted holds just the band, so its planes lie count rows apart, while those of the change
    // lie tall_ rows apart.
    const std::size_t band_plane = std::size_t{wide_} * count;
    const std::size_t change_plane = std::size_t{wide_} * tall_;
    for (std::uint32_t y = first; y < first + count; ++y) {
        std::fill(work_.begin(), work_.end(), 0.0f);
        const float* weights = down_.weights.data() + std::size_t{y} * down_.max_taps;
        for (std::uint32_t k = 0; k < down_.tap_counts[y]; ++k) {
            const auto source = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                std::int64_t{down_.first_taps[y]} + k, 0, std::int64_t{height_} - 1));
            const std::vector<float>& row = enlarged_row(source);
            const float w = weights[k];
            for (std::size_t i = 0; i < work_.size(); ++i) work_[i] += w * row[i];
        }
        const float* band = painted.data() + std::size_t{y - first} * wide_;
        for (std::uint32_t x = 0; x < wide_; ++x) {
            color::Vector3 d;
            for (std::size_t p = 0; p < 3; ++p) {
                const float model = decode_model_value(band[p * band_plane + x], encoding_);
                // Zero where the model painted what the enlargement already had, negative where it
                // painted less.
                d[p] = static_cast<double>(model - work_[p * wide_ + x]);
            }
            detail::store_rec2020_half(change_, change_plane, std::size_t{y} * wide_ + x, d);
        }
    }
}

void super_resolution_change(std::span<const float> codes, std::uint32_t width,
                             std::uint32_t height, ModelEncoding encoding,
                             std::span<const float> painted, std::span<std::uint16_t> change) {
    SuperResolutionChange result(codes, width, height, encoding, change);
    result.add_rows(painted, 0, height * SuperResolutionChange::k_factor);
}

}  // namespace palomir::operators

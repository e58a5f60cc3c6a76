/*
 * Splits the averaging into two passes: the constructor works out the horizontal weights once, and
 * add_row shrinks a row with them and then adds it, scaled by its vertical share, to the output
 * rows it touches. The weights of an output pixel sum to one, so its value is final only when
 * every input row it covers has been added exactly once.
 */
#include "picture/area_resampler.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"

namespace palomir::io::detail {

AreaResampler::AreaResampler(std::uint32_t input_width, std::uint32_t input_height,
                             std::uint32_t output_width, std::uint32_t output_height)
    : output_width_(output_width),
      output_height_(output_height),
      row_scale_(static_cast<double>(input_height) / output_height) {
    PALOMIR_CHECK(output_width >= 1 && output_height >= 1 && output_width <= input_width &&
                      output_height <= input_height,
                  "an area resampler only shrinks");
    const double scale = static_cast<double>(input_width) / output_width;
    first_.resize(output_width);
    count_.resize(output_width);
    offset_.resize(output_width);
    for (std::uint32_t x = 0; x < output_width; ++x) {
        // Shrinking 5 columns to 2 gives a scale of 2.5: column 0 covers [0, 2.5) with weights
        // 0.4, 0.4 and 0.2, column 1 starts at input column 2 with 0.2, 0.4 and 0.4. The weights
        // of all columns lie end to end in weights_.
        const double start = x * scale;
        const double end = (x + 1) * scale;
        const auto first = static_cast<std::uint32_t>(std::floor(start));
        // Rounding can push the end just past the width, and the clamp keeps add_row from reading
        // beyond the row.
        const auto last = std::min(static_cast<std::uint32_t>(std::ceil(end)), input_width);
        first_[x] = first;
        count_[x] = last - first;
        offset_[x] = static_cast<std::uint32_t>(weights_.size());
        for (std::uint32_t i = first; i < last; ++i) {
            const double overlap = std::min<double>(end, i + 1) - std::max<double>(start, i);
            weights_.push_back(static_cast<float>(std::max(overlap, 0.0) / scale));
        }
    }
    reduced_.resize(std::size_t{output_width} * 4);
    // Zeroed because add_row accumulates into it.
    output_.assign(std::size_t{output_width} * output_height * 4, 0.0f);
}

void AreaResampler::add_row(std::uint32_t y, const float* row) {
    for (std::uint32_t x = 0; x < output_width_; ++x) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float* weights = weights_.data() + offset_[x];
        const float* in = row + std::size_t{first_[x]} * 4;
        for (std::uint32_t i = 0; i < count_[x]; ++i) {
            for (int c = 0; c < 4; ++c) sum[c] += in[i * 4 + c] * weights[i];
        }
        std::copy(sum, sum + 4, reduced_.begin() + std::ptrdiff_t{x} * 4);
    }
    // The input row covers [y, y + 1); each output row j covers
    // [j·scale, (j + 1)·scale).
    auto j = static_cast<std::uint32_t>(std::floor(y / row_scale_));
    // With 5 rows shrunk to 2, row 2 is split evenly: 0.5 of it falls into each output row, with
    // weight 0.5 / 2.5 = 0.2.
    for (; j < output_height_ && j * row_scale_ < y + 1.0; ++j) {
        const double overlap =
            std::min(y + 1.0, (j + 1) * row_scale_) - std::max<double>(y, j * row_scale_);
        if (overlap <= 0.0) continue;
        const auto weight = static_cast<float>(overlap / row_scale_);
        float* out = output_.data() + std::size_t{j} * output_width_ * 4;
        for (std::size_t i = 0; i < reduced_.size(); ++i) out[i] += reduced_[i] * weight;
    }
}

}  // namespace palomir::io::detail

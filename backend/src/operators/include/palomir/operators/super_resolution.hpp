#pragma once

// Super resolution doubles a picture's width and height with a model that
// runs outside the pipeline, tile by tile on the baker's inference thread.
// What is stored, and later added to the pipeline's own enlargement, is the
// change the model makes: its enlarged picture minus a plain enlargement of
// its input, in linear Rec.2020 half floats.
//
// super_resolution_encoding and super_resolution_change are pure apart from
// writing their output. A SuperResolutionChange is used by one thread at a
// time: its row cache changes with every call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "palomir/operators/model_io.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::operators {

// The model's encoding of a picture of `pixels` RGBA pixels: model_encoding's
// scale without skipping marked pixels, and white 1, so that the shoulder
// leaves every value as it is and the model sees the picture scaled, clipped
// at 1 and sRGB-encoded.
ModelEncoding super_resolution_encoding(std::span<const float> rgba, std::size_t pixels);

// The change of one bake, written band by band as tiled inference finishes
// rows of the enlarged picture, so the whole enlarged output never has to be
// held. Codes: the model's input, three planes of width x height values.
// Change: three planes of 2·width x 2·height half floats (bit patterns). Both
// are borrowed and must outlive the instance.
class SuperResolutionChange {
  public:
    static constexpr std::uint32_t k_factor = 2;

    // Contracts: width and height above 0 and both spans long enough.
    SuperResolutionChange(std::span<const float> codes, std::uint32_t width, std::uint32_t height,
                          ModelEncoding encoding, std::span<std::uint16_t> change);

    // Writes change rows [first, first + count) from the model's output for
    // them: three planes of 2·width x count values (contract: the rows lie
    // within the enlarged picture and `painted` holds them). Bands may come
    // in any order; a band given twice is written twice, alike.
    void add_rows(std::span<const float> painted, std::uint32_t first, std::uint32_t count);

  private:
    // Slots of horizontally enlarged, decoded code rows: consecutive output
    // rows share most of their vertical taps.
    static constexpr std::size_t k_cached_rows = 8;

    struct CachedRow {
        std::optional<std::uint32_t> source;
        std::vector<float> values;  // three planes of `wide` values
    };

    const std::vector<float>& enlarged_row(std::uint32_t source);

    std::span<const float> codes_;
    std::span<std::uint16_t> change_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t wide_;
    std::uint32_t tall_;
    ModelEncoding encoding_;
    ResampleTaps across_;
    ResampleTaps down_;
    std::array<CachedRow, k_cached_rows> cache_;
    std::size_t next_slot_ = 0;
    std::vector<float> decoded_;  // one decoded source row, three planes
    std::vector<float> work_;     // one plainly enlarged row, three planes
};

// The one-call form: `painted` holds the whole enlarged picture.
void super_resolution_change(std::span<const float> codes, std::uint32_t width,
                             std::uint32_t height, ModelEncoding encoding,
                             std::span<const float> painted, std::span<std::uint16_t> change);

}  // namespace palomir::operators

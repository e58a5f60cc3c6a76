#pragma once

// The black level of every sample position of one repeating period of a RAW
// image, per component, in the scale of the samples. A plain value: built by
// the RAW reader, then copied and read from any thread.

#include <cstdint>
#include <vector>

namespace palomir::io {

inline constexpr std::uint8_t k_max_black_level_period = 16;
inline constexpr std::uint8_t k_max_raw_components = 4;

class BlackLevels {
  public:
    // `values` holds width x height x components values: rows first, then the
    // positions of a row, components innermost. Contracts: width and height
    // from 1 to k_max_black_level_period, components from 1 to
    // k_max_raw_components, and that many values.
    BlackLevels(std::uint8_t width, std::uint8_t height, std::uint8_t components,
                std::vector<float> values);

    std::uint8_t width() const { return width_; }
    std::uint8_t height() const { return height_; }
    std::uint8_t components() const { return components_; }
    const std::vector<float>& values() const { return values_; }

    // The level of position (x, y) of the whole image, repeating from its
    // top-left corner. Contract: component < components().
    float at(std::uint32_t x, std::uint32_t y, std::uint8_t component) const;

    // The largest level.
    float maximum() const;

    // The same levels over the smallest period that repeats them: a Bayer
    // pattern whose four sites share one level reduces to 1 x 1.
    BlackLevels reduced() const;

    friend bool operator==(const BlackLevels&, const BlackLevels&) = default;

  private:
    std::uint8_t width_;
    std::uint8_t height_;
    std::uint8_t components_;
    std::vector<float> values_;
};

}  // namespace palomir::io

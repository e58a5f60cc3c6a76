#pragma once

// The colour filter array of a RAW mosaic: the repeating layout of filter
// colours over the photosites. Plain values: built once by the RAW reader,
// then copied and read from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace palomir::io {

// The colour of one filter site. Every RAW stage accepts only red, green and
// blue; the others exist so that a reader can describe what it found.
enum class CfaColor : std::uint8_t {
    red = 0,
    green = 1,
    blue = 2,
    cyan = 3,
    magenta = 4,
    yellow = 5,
    white = 6,
};

// 'R', 'G', 'B', 'C', 'M', 'Y' or 'W'. Contract: a value of the enumeration.
char cfa_color_letter(CfaColor color);

// Bayer layouts are 2 x 2 and X-Trans layouts 6 x 6.
inline constexpr std::uint8_t k_max_cfa_period = 6;

class CfaPattern {
  public:
    // `colors` holds width x height colours, row by row. Contracts: width and
    // height from 1 to k_max_cfa_period, and that many colours.
    CfaPattern(std::uint8_t width, std::uint8_t height, std::span<const CfaColor> colors);

    std::uint8_t width() const { return width_; }
    std::uint8_t height() const { return height_; }

    // The colour of site (x, y) of the whole image: the pattern repeats from
    // the image's top-left corner (the first sample of the visible area).
    CfaColor at(std::uint32_t x, std::uint32_t y) const {
        return colors_[(x % width_) + (y % height_) * width_];
    }

    // Equal sizes and all 36 entries equal (unused entries are red).
    friend bool operator==(const CfaPattern&, const CfaPattern&) = default;

  private:
    std::uint8_t width_;
    std::uint8_t height_;
    std::array<CfaColor, std::size_t{k_max_cfa_period} * k_max_cfa_period> colors_{};
};

// The rows as colour letters separated by "/": "RG/GB" for a Bayer layout with
// red at the top left.
std::string to_string(const CfaPattern& pattern);

}  // namespace palomir::io

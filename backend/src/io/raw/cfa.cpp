/*
 * Builds colour filter patterns and writes them as text: the constructor accepts sizes from 1 to
 * k_max_cfa_period with exactly width * height colours, and to_string walks such a pattern row by
 * row.
 */
#include "palomir/io/cfa.hpp"

#include <algorithm>

#include "palomir/foundation/check.hpp"

namespace palomir::io {

char cfa_color_letter(CfaColor color) {
    // The letters must stand in the order of the enumerators' values; a new colour needs the
    // string and the bound of 7 changed together.
    constexpr char k_letters[] = "RGBCMYW";
    const auto index = static_cast<std::size_t>(color);
    PALOMIR_CHECK(index < 7, "invalid CfaColor value");
    return k_letters[index];
}

CfaPattern::CfaPattern(std::uint8_t width, std::uint8_t height, std::span<const CfaColor> colors)
    : width_(width), height_(height) {
    PALOMIR_CHECK(width >= 1 && width <= k_max_cfa_period,
                  "CFA pattern width must be in [1, k_max_cfa_period]");
    PALOMIR_CHECK(height >= 1 && height <= k_max_cfa_period,
                  "CFA pattern height must be in [1, k_max_cfa_period]");
    PALOMIR_CHECK(colors.size() == std::size_t{width} * height,
                  "CFA pattern needs width * height colours");
    std::copy(colors.begin(), colors.end(), colors_.begin());
}

std::string to_string(const CfaPattern& pattern) {
    std::string text;
    for (std::uint32_t y = 0; y < pattern.height(); ++y) {
        // The slash goes between rows only, as in "RG/GB" for two rows.
        if (y > 0) {
            text += '/';
        }
        for (std::uint32_t x = 0; x < pattern.width(); ++x) {
            text += cfa_color_letter(pattern.at(x, y));
        }
    }
    return text;
}

}  // namespace palomir::io

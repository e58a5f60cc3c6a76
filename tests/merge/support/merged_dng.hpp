#pragma once

// Reading back what the merged light writer wrote, through our own TIFF
// reader: the half-float samples as floats and the tags that describe them.
// Pure: any thread may call it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palomir::merge::testing {

struct MergedDng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<double> bits_per_sample;
    std::vector<double> sample_format;
    double orientation = 0;
    double illuminant = 0;
    std::vector<double> color_matrix;
    std::vector<double> as_shot_neutral;
    double baseline_exposure = 0;
    bool has_lens_opcodes = false;
    std::string make;
    std::string software;
    // Red, green and blue a pixel, row by row.
    std::vector<float> light;
    // The raw half-float patterns, in the same order.
    std::vector<std::uint16_t> halves;
};

// Nothing when the file is missing or not a DNG of half floats as written.
std::optional<MergedDng> read_merged_dng(const std::filesystem::path& path);

// The float of a half-precision bit pattern.
float float_of_half(std::uint16_t half);

}  // namespace palomir::merge::testing

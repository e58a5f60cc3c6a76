#pragma once

// Small RAW series for the merge screens, written with the backend's DNG
// writer: three bracketed frames a second apart (1/100, 1/25 and 1/400 s)
// and, two minutes later, three repeated frames at 1/100 s, all of one
// textured scene, so that the backend finds one group of each.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/dng_writer.hpp"

namespace palomir::library::testing {

// A half-precision pattern of a value in [0, 1] (the writer's sample).
inline std::uint16_t halfOf(float value) {
    if (!(value > 0)) return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    if (exponent <= 0) return 0;
    if (exponent >= 31) return 0x7BFF;
    return std::uint16_t((exponent << 10) | ((bits & 0x7FFFFF) >> 13));
}

// One frame: texture at several scales with the light the exposure let in.
inline bool writeMergeFrame(const std::filesystem::path& path, std::int64_t second,
                            double exposureTime) {
    io::DngDescription description;
    description.width = 160;
    description.height = 120;
    description.camera = {"Palomir", "Series Test", "", ""};
    description.capture.capture_time = second;
    description.capture.capture_clock = second;
    description.capture.exposure_time = exposureTime;
    description.capture.aperture = 8.0;
    description.capture.focal_length = 35.0;
    description.iso = 100;
    const float light = static_cast<float>(exposureTime * 100.0);
    const io::DngRowSource rows = [&](std::uint32_t first, std::uint32_t count,
                                      std::span<std::uint16_t> samples) {
        for (std::uint32_t row = 0; row < count; ++row) {
            const float y = static_cast<float>(first + row);
            for (std::uint32_t x = 0; x < description.width; ++x) {
                const float fx = static_cast<float>(x);
                const float texture = 0.5F + 0.2F * std::sin(0.21F * fx) * std::cos(0.17F * y) +
                                      0.1F * std::sin(0.05F * (fx + 2 * y));
                const float value = std::min(1.0F, 0.2F * light * texture);
                std::uint16_t* pixel = &samples[(row * description.width + x) * 3];
                pixel[0] = halfOf(0.9F * value);
                pixel[1] = halfOf(value);
                pixel[2] = halfOf(0.8F * value);
            }
        }
        return Status();
    };
    return io::write_dng(path, description, rows, ExistingFile::replace).ok();
}

// The file names in the order written: brackets B1…B3, repeats R1…R3.
inline std::vector<std::string> writeMergeSeries(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // 2024-05-01 12:00:00 UTC.
    const std::int64_t shot = 1714564800;
    const std::array<double, 3> brackets{1.0 / 100.0, 1.0 / 25.0, 1.0 / 400.0};
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "B" + std::to_string(i + 1) + ".dng";
        if (!writeMergeFrame(folder / name, shot + i, brackets[std::size_t(i)])) return {};
        names.push_back(name);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string name = "R" + std::to_string(i + 1) + ".dng";
        if (!writeMergeFrame(folder / name, shot + 120 + i, 1.0 / 100.0)) return {};
        names.push_back(name);
    }
    return names;
}

}  // namespace palomir::library::testing

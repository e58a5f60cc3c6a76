#pragma once

// A series of frames on the fake engine for the tests of whole merges: frames
// of 1024 x 768 pixels made from quarter-size pictures, so that screening and
// a merge at scale 0.25 read them pixel for pixel; and measures of a merged
// picture read back from its DNG file.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_engine.hpp"
#include "palomir/merge/luminance.hpp"
#include "palomir/merge/merge.hpp"

namespace palomir::merge::testing {

inline constexpr std::uint32_t kQuarterWidth = 256;
inline constexpr std::uint32_t kQuarterHeight = 192;
inline constexpr pipeline::ImageSize kFull{4 * kQuarterWidth, 4 * kQuarterHeight};

struct Series {
    FakeEngine engine;
    std::vector<Frame> frames;

    void add(FakePhoto photo) {
        const std::filesystem::path path = "frame-" + std::to_string(frames.size()) + ".raw";
        engine.add_photo(path, std::move(photo));
        frames.push_back(Frame{.path = path,
                               .document = document::default_document(document::DocumentSource{}),
                               .definitions = {}});
    }

    void add(detail::Luminance picture, PhotoFacts facts = {}, pipeline::ImageSize full = kFull) {
        FakePhoto photo;
        photo.full_size = full;
        photo.picture = std::move(picture);
        photo.facts = std::move(facts);
        add(std::move(photo));
    }
};

inline std::string text_detail(const Error& error, const char* key) {
    const auto found = error.details().find(key);
    return found == error.details().end() || !std::holds_alternative<std::string>(found->second)
               ? std::string()
               : std::get<std::string>(found->second);
}

inline std::optional<std::int64_t> integer_detail(const Error& error, const char* key) {
    const auto found = error.details().find(key);
    if (found == error.details().end() || !std::holds_alternative<std::int64_t>(found->second)) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(found->second);
}

// The merged picture's green channel (the fake engine's light is grey).
inline detail::Luminance green_of(std::uint32_t width, std::uint32_t height,
                                  const std::vector<float>& light) {
    detail::Luminance picture{.width = width, .height = height, .values = {}};
    picture.values.resize(light.size() / 3);
    for (std::size_t p = 0; p < picture.values.size(); ++p) {
        picture.values[p] = light[3 * p + 1];
    }
    return picture;
}

// Root mean square difference over the pixels at least `margin` from every
// edge.
inline double rms_difference(const detail::Luminance& a, const detail::Luminance& b,
                             std::uint32_t margin) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::uint32_t y = margin; y + margin < a.height; ++y) {
        for (std::uint32_t x = margin; x + margin < a.width; ++x) {
            const double d = static_cast<double>(a.values[y * a.width + x]) -
                             static_cast<double>(b.values[y * b.width + x]);
            sum += d * d;
            ++count;
        }
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// Peak signal to noise ratio in dB for a peak of `peak`.
inline double psnr(double rms, double peak = 1.0) { return 20.0 * std::log10(peak / rms); }

}  // namespace palomir::merge::testing

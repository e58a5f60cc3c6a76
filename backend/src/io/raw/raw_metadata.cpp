/*
 * Holds the small rules shared by RAW decoding: the camera's display name, the names and sizes
 * behind two enums, and white balance multipliers scaled to green.
 */
#include "palomir/io/raw_metadata.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"

namespace palomir::io {

std::string camera_text(const std::string& maker, const std::string& model) {
    if (model.empty()) return maker;
    if (maker.empty()) return model;
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // Letter case is ignored for ASCII only. "Canon" with "Canon EOS D30" stays "Canon EOS D30",
    // while "Nikon" with "D1" becomes "Nikon D1".
    const bool repeats = model.size() >= maker.size() &&
                         std::equal(maker.begin(), maker.end(), model.begin(),
                                    [&](char a, char b) { return lower(a) == lower(b); });
    return repeats ? model : maker + " " + model;
}

std::string_view raw_decoder_name(RawDecoder decoder) {
    switch (decoder) {
        case RawDecoder::libraw:
            return "libraw";
        case RawDecoder::core_image:
            return "core_image";
    }
    PALOMIR_CHECK(false, "invalid RawDecoder value");
    return {};
}

std::size_t sample_size(SampleType type) {
    switch (type) {
        case SampleType::uint16:
            return 2;
        case SampleType::float32:
            return 4;
        case SampleType::float16:
            return 2;
    }
    PALOMIR_CHECK(false, "invalid SampleType value");
    return 0;
}

std::optional<std::array<float, 4>> normalized_multipliers(const std::array<float, 4>& rgbg) {
    for (const float m : rgbg) {
        // The fourth value is held to this test alone, so it may be zero; the first three must
        // also be above zero, as green is the divisor.
        if (!std::isfinite(m) || m < 0.0f) {
            return std::nullopt;
        }
    }
    const float r = rgbg[0];
    const float g = rgbg[1];
    const float b = rgbg[2];
    if (!(r > 0.0f && g > 0.0f && b > 0.0f)) {
        return std::nullopt;
    }
    // {512, 256, 384, 0} becomes {2, 1, 1.5, 0}.
    return std::array<float, 4>{r / g, 1.0f, b / g, rgbg[3] / g};
}

}  // namespace palomir::io

/*
 * Turns the photograph into a linear picture of the asked width and hands it, pixel by pixel, to
 * the DNG writer. write_synthetic_raw_fixtures reads the photograph once and calls
 * write_elephants_mosaic for each of the two patterns. That function fixes the size, has
 * reduced_linear undo the sRGB curve and filter the picture, and wraps the result in a callback
 * that multiplies by the camera matrix. write_mosaic_dng then calls it for each site. Errors
 * travel back as Status or Result.
 */
#include "elephants_mosaic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "mosaic_dng.hpp"

namespace palomir::testing {
namespace {

// XYZ to camera RGB of a plausible camera; its white under D65 comes out as
// the as-shot neutral below.
constexpr std::array<double, 9> k_color_matrix{1.6202, -0.7686, -0.2493, -0.9693, 1.876,
                                               0.0416, 0.0367,  -0.1347, 0.6978};
// k_color_matrix times the D65 white point gives these numbers, so the two constants must change
// together. A white pixel (1, 1, 1) reaches the mosaic as 0.5 at a red site, 1.0 at a green one
// and 0.66 at a blue one.
constexpr std::array<double, 3> k_as_shot_neutral{0.5, 1.0, 0.66};
// Linear sRGB to XYZ, D65.
constexpr std::array<double, 9> k_srgb_to_xyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                              0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr double k_read_noise = 2.0;
// The fixed seed keeps the files identical from run to run; another value changes nearly every
// stored sample.
constexpr std::uint64_t k_noise_seed = 0x5eed'e1e9'4a47'0001;

float linear_of(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// Without the test for zero the quotient would be 0/0. Between 1 and 2 the kernel is negative,
// about -0.135 at 1.5, so a filtered picture can slightly leave the range 0 to 1; the DNG writer
// clamps it.
double lanczos(double t) {
    constexpr double a = 3.0;
    if (t == 0.0) return 1.0;
    if (std::fabs(t) >= a) return 0.0;
    const double pt = std::numbers::pi * t;
    return a * std::sin(pt) * std::sin(pt / a) / (pt * pt);
}

// One axis of a Lanczos-3 reduction from `source` to `size` samples, `scale`
// source samples an output sample: per output the source indices (clamped to
// the edge) and their normalised weights.
struct Taps {
    // One entry an output sample in both vectors; index[i][k] belongs to weight[i][k], so the
    // inner lengths must match.
    std::vector<std::vector<std::int64_t>> index;
    std::vector<std::vector<float>> weight;
};

Taps taps_of(std::uint32_t size, std::int64_t source, double scale) {
    Taps taps;
    // When reducing, the kernel is widened by the scale so that it also removes detail too fine
    // for the output; the floor of 1 keeps its normal width otherwise.
    const double support = 3.0 * std::max(scale, 1.0);
    const double stretch = std::max(scale, 1.0);
    for (std::uint32_t i = 0; i < size; ++i) {
        // Sample centres lie at half positions. Reducing 5640 to 1200 gives scale 4.7, so output 0
        // is centred on source 1.85 and takes sources -12 to 15, 28 taps.
        const double centre = (i + 0.5) * scale - 0.5;
        const auto lo = static_cast<std::int64_t>(std::ceil(centre - support));
        const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
        std::vector<double> w;
        std::vector<std::int64_t> at;
        double sum = 0.0;
        for (std::int64_t s = lo; s <= hi; ++s) {
            w.push_back(lanczos((static_cast<double>(s) - centre) / stretch));
            // Positions outside the picture repeat the edge sample: -12 to -1 all become 0, each
            // keeping its own weight.
            at.push_back(std::clamp<std::int64_t>(s, 0, source - 1));
            sum += w.back();
        }
        std::vector<float> normalised;
        // Dividing by the sum makes the weights add up to 1, so a flat area keeps its level.
        for (const double v : w) normalised.push_back(static_cast<float>(v / sum));
        taps.index.push_back(std::move(at));
        taps.weight.push_back(std::move(normalised));
    }
    return taps;
}

// The photograph in linear sRGB, `width` × `height` pixels of a reduction to
// `width` × `full_height` (its first rows).
std::vector<float> reduced_linear(const io::RgbSamples& photograph, std::uint32_t width,
                                  std::uint32_t full_height, std::uint32_t height) {
    const std::int64_t sw = photograph.width;
    const std::int64_t sh = photograph.height;
    std::vector<float> linear(photograph.values.size());
    // Filtering must follow this step: averaging encoded values would darken fine bright detail.
    for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = linear_of(photograph.values[i]);
    // At full size there is nothing to filter, and the surplus rows are simply dropped from the
    // end.
    if (width == photograph.width && full_height == photograph.height) {
        linear.resize(std::size_t{width} * height * 3);
        return linear;
    }
    const Taps across = taps_of(width, sw, static_cast<double>(sw) / width);
    // The scale comes from full_height, not height; otherwise the rows cut for whole pattern
    // repeats would squeeze the picture instead of cropping it.
    const Taps down = taps_of(height, sh, static_cast<double>(sh) / full_height);
    // The horizontal pass keeps all source rows, because the vertical pass reads many of them for
    // each output row.
    std::vector<float> rows(static_cast<std::size_t>(sh) * width * 3);
    for (std::int64_t y = 0; y < sh; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < across.weight[x].size(); ++k) {
                const std::size_t from = static_cast<std::size_t>(y * sw + across.index[x][k]) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += across.weight[x][k] * linear[from + c];
            }
            for (int c = 0; c < 3; ++c)
                rows[(static_cast<std::size_t>(y) * width + x) * 3 + c] = sum[c];
        }
    }
    std::vector<float> picture(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < down.weight[y].size(); ++k) {
                const std::size_t from =
                    (static_cast<std::size_t>(down.index[y][k]) * width + x) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += down.weight[y][k] * rows[from + c];
            }
            for (int c = 0; c < 3; ++c) picture[(std::size_t{y} * width + x) * 3 + c] = sum[c];
        }
    }
    return picture;
}

// The row-major product k_color_matrix × k_srgb_to_xyz, which takes linear sRGB straight to camera
// RGB. The sums start from the zeros of m{}.
std::array<double, 9> camera_from_srgb() {
    std::array<double, 9> m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k)
                m[r * 3 + c] += k_color_matrix[r * 3 + k] * k_srgb_to_xyz[k * 3 + c];
        }
    }
    return m;
}

}  // namespace

Result<io::RgbSamples> read_elephants_photograph() {
    std::ifstream in(k_elephants_photograph, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    // A stream that failed to open yields no characters, so a missing and an empty file both end
    // here. The fixture program treats file_missing as a reason to skip, not as a failure.
    if (chars.empty()) {
        return Error(ErrorCode::file_missing,
                     "the Elephants photograph is missing: scripts/setup installs mate-backgrounds")
            .with_detail("path", std::string(k_elephants_photograph));
    }
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return io::read_rgb_samples(bytes);
}

Status write_elephants_mosaic(const std::filesystem::path& path, const io::RgbSamples& photograph,
                              ElephantsPattern pattern, std::uint32_t width,
                              const io::CameraNames& camera) {
    // Refusing zero prevents a division by zero in the scale, and the upper limit means the
    // picture is never enlarged.
    if (width == 0 || width > photograph.width) {
        return invalid_argument("width", "between 1 and the photograph's width",
                                "the mosaic cannot be wider than the photograph");
    }
    MosaicDng layout;
    layout.cfa = pattern == ElephantsPattern::bayer_rggb ? bayer_rggb() : xtrans();
    const auto full_height = static_cast<std::uint32_t>(
        std::lround(static_cast<double>(photograph.height) * width / photograph.width));
    layout.width = width;
    // Whole pattern repeats only: 1200 wide gives 675 rows, cut to 674 for Bayer and 672 for
    // X-Trans.
    layout.height = full_height - full_height % layout.cfa.height();
    layout.camera = camera;
    layout.color_matrix = color::Matrix3{k_color_matrix};
    layout.as_shot_neutral = k_as_shot_neutral;
    layout.read_noise = k_read_noise;
    layout.noise_seed = k_noise_seed;
    const std::vector<float> linear = reduced_linear(photograph, width, full_height, layout.height);
    const std::array<double, 9> m = camera_from_srgb();
    // Captures linear and m by reference, so both must outlive the write call below. Coordinates
    // must stay within layout.width and layout.height, as there is no bounds check.
    const LinearPicture camera_rgb = [&](std::uint32_t x, std::uint32_t y) {
        const float* p = &linear[(std::size_t{y} * width + x) * 3];
        std::array<float, 3> out{};
        for (int r = 0; r < 3; ++r) {
            out[r] =
                static_cast<float>(m[r * 3] * p[0] + m[r * 3 + 1] * p[1] + m[r * 3 + 2] * p[2]);
        }
        return out;
    };
    return write_mosaic_dng(path, layout, camera_rgb);
}

Status write_synthetic_raw_fixtures(const std::filesystem::path& folder) {
    // Read before the folder is made, so a missing photograph leaves nothing on disk.
    Result<io::RgbSamples> photograph = read_elephants_photograph();
    if (!photograph) return std::move(photograph).error();
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        return Error(ErrorCode::file_write_failed, "the fixture folder cannot be made")
            .with_detail("path", folder.string());
    }
    Status bayer = write_elephants_mosaic(folder / "synthetic_bayer_rggb_1200.dng", *photograph,
                                          ElephantsPattern::bayer_rggb, 1200,
                                          {"Synthetic", "Mosaic bayer from sRGB", "", ""});
    // A failure here skips the X-Trans file; a failure there leaves the finished Bayer file in
    // place.
    if (!bayer) return bayer;
    return write_elephants_mosaic(folder / "synthetic_xtrans_1200.dng", *photograph,
                                  ElephantsPattern::xtrans, 1200,
                                  {"Synthetic", "Mosaic xtrans from sRGB", "", ""});
}

}  // namespace palomir::testing

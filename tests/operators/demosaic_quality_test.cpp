// Demosaicing against ground truth: the two synthetic DNG fixtures hold the
// "Elephants" photograph scaled to 1200 pixels wide and mosaicked behind a
// Bayer and an X-Trans pattern. Each is prepared and demosaiced, then
// compared in linear light with the photograph scaled the same way (Lanczos
// to 1200 x 675, the rows the fixture keeps), after a least-squares 3 x 3
// matrix from camera RGB to the photograph's linear RGB takes out the white
// balance and the camera's colours. The photographs' fine detail at this
// scale keeps the figures modest: a bilinear demosaic of the Bayer file
// reaches 27.6 dB. The floors sit just below what the stages reach now, so
// that any loss of quality fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "palomir/operators/demosaic.hpp"
#include "palomir/operators/raw_prepare.hpp"
#include "palomir/operators/raw_source.hpp"
#include "raw_fixture.hpp"

namespace palomir::operators {
namespace {

using pipeline::CpuImage;
using pipeline::Graph;
using pipeline::NodeId;

constexpr const char* k_photograph = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// Linear RGB, three floats a pixel.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgb;
};

float linear_of(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

double lanczos(double t) {
    constexpr double a = 3.0;
    if (t == 0.0) return 1.0;
    if (std::fabs(t) >= a) return 0.0;
    const double pt = std::numbers::pi * t;
    return a * std::sin(pt) * std::sin(pt / a) / (pt * pt);
}

// One axis of a Lanczos-3 reduction by `scale` source pixels per output pixel:
// per output position the first source index and the normalised weights.
struct Taps {
    std::vector<std::int64_t> first;
    std::vector<std::vector<float>> weights;
};

Taps taps_of(std::uint32_t size, double scale) {
    Taps taps;
    const double support = 3.0 * scale;
    for (std::uint32_t i = 0; i < size; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const auto lo = static_cast<std::int64_t>(std::ceil(centre - support));
        const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
        std::vector<double> w;
        double sum = 0.0;
        for (std::int64_t s = lo; s <= hi; ++s) {
            w.push_back(lanczos((static_cast<double>(s) - centre) / scale));
            sum += w.back();
        }
        taps.first.push_back(lo);
        std::vector<float> normalised;
        for (const double v : w) normalised.push_back(static_cast<float>(v / sum));
        taps.weights.push_back(std::move(normalised));
    }
    return taps;
}

// The photograph in linear light reduced to `width` x 675 pixels, its first
// `height` rows; nothing when it is missing.
std::optional<Picture> reference(std::uint32_t width, std::uint32_t height) {
    std::ifstream in(k_photograph, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    if (chars.empty()) return std::nullopt;
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    const io::RgbSamples samples = io::read_rgb_samples(bytes).value();
    const std::int64_t sw = samples.width;
    const std::int64_t sh = samples.height;
    std::vector<float> linear(samples.values.size());
    for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = linear_of(samples.values[i]);
    const Taps across = taps_of(width, static_cast<double>(sw) / width);
    const Taps down = taps_of(height, static_cast<double>(sh) / 675.0);
    const auto clamp = [](std::int64_t v, std::int64_t size) {
        return std::min(std::max(v, std::int64_t{0}), size - 1);
    };
    std::vector<float> rows(static_cast<std::size_t>(sh) * width * 3);
    for (std::int64_t y = 0; y < sh; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < across.weights[x].size(); ++k) {
                const std::int64_t sx = clamp(across.first[x] + static_cast<std::int64_t>(k), sw);
                for (int c = 0; c < 3; ++c)
                    sum[c] += across.weights[x][k] *
                              linear[static_cast<std::size_t>((y * sw + sx) * 3 + c)];
            }
            for (int c = 0; c < 3; ++c)
                rows[static_cast<std::size_t>((y * width + x) * 3 + c)] = sum[c];
        }
    }
    Picture picture{width, height, std::vector<float>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < down.weights[y].size(); ++k) {
                const std::int64_t sy = clamp(down.first[y] + static_cast<std::int64_t>(k), sh);
                for (int c = 0; c < 3; ++c)
                    sum[c] += down.weights[y][k] *
                              rows[static_cast<std::size_t>((sy * width + x) * 3 + c)];
            }
            for (int c = 0; c < 3; ++c) picture.rgb[(std::size_t{y} * width + x) * 3 + c] = sum[c];
        }
    }
    return picture;
}

// The fixture prepared and demosaiced.
CpuImage demosaiced(const std::string& file) {
    io::RawImage image = io::decode_raw(palomir::testing::raw_fixture(file), "dng").value();
    const RawPrepareData prepare = raw_prepare_data(image).value();
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    palomir::testing::OperatorRig rig;
    const auto source = make_raw_source(rig.device(), std::move(image), Hash128{3, 4}).value();
    Graph graph;
    const NodeId raw = *graph.add(std::make_shared<RawSourceNode>(source), {});
    const NodeId ready = *graph.add(std::make_shared<RawPrepareNode>(prepare), std::span(&raw, 1));
    const NodeId last = add_demosaic(graph, ready).value();
    return rig.render(graph, last, {0, 0, width, height}, 512).value();
}

// Solves the 3 x 3 system a x = b by Cramer's rule.
std::array<double, 3> solve(const std::array<std::array<double, 3>, 3>& a,
                            const std::array<double, 3>& b) {
    const auto det = [](const std::array<std::array<double, 3>, 3>& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    std::array<double, 3> x{};
    for (int k = 0; k < 3; ++k) {
        auto m = a;
        for (int r = 0; r < 3; ++r) m[r][k] = b[r];
        x[k] = det(m) / d;
    }
    return x;
}

// PSNR in decibels of the demosaiced image against the reference (peak 1)
// over the pixels at least `margin` from the border, after the least-squares
// matrix from camera RGB to the reference.
double psnr(const CpuImage& image, const Picture& truth, std::uint32_t margin) {
    const std::uint32_t width = image.region.width;
    const std::uint32_t height = image.region.height;
    std::array<std::array<double, 3>, 3> ata{};
    std::array<std::array<double, 3>, 3> atb{};
    const auto for_each = [&](auto&& f) {
        for (std::uint32_t y = margin; y + margin < height; ++y) {
            for (std::uint32_t x = margin; x + margin < width; ++x) {
                const float* a = &image.values[(std::size_t{y} * width + x) * 4];
                const float* b = &truth.rgb[(std::size_t{y} * truth.width + x) * 3];
                f(a, b);
            }
        }
    };
    for_each([&](const float* a, const float* b) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                ata[i][j] += double{a[i]} * a[j];
                atb[i][j] += double{a[i]} * b[j];
            }
        }
    });
    std::array<std::array<double, 3>, 3> m{};  // m[c] maps camera RGB to reference channel c
    for (int c = 0; c < 3; ++c) {
        m[c] = solve(ata, {atb[0][c], atb[1][c], atb[2][c]});
    }
    double squared = 0.0;
    std::size_t count = 0;
    for_each([&](const float* a, const float* b) {
        for (int c = 0; c < 3; ++c) {
            const double fitted = m[c][0] * a[0] + m[c][1] * a[1] + m[c][2] * a[2];
            squared += (fitted - b[c]) * (fitted - b[c]);
            ++count;
        }
    });
    return 10.0 * std::log10(1.0 / (squared / static_cast<double>(count)));
}

void expect_quality(const std::string& file, double floor) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(file);
    const CpuImage image = demosaiced(file);
    const std::optional<Picture> truth = reference(image.region.width, image.region.height);
    if (!truth)
        GTEST_SKIP() << "the photograph is missing: scripts/setup installs mate-backgrounds";
    const double db = psnr(image, *truth, 8);
    std::printf("%s: PSNR %.2f dB (floor %.1f dB)\n", file.c_str(), db, floor);
    ::testing::Test::RecordProperty(file + " PSNR dB", std::to_string(db));
    EXPECT_GT(db, floor) << file;
}

TEST(DemosaicQuality, BayerAgainstTheSourcePhotograph) {
    expect_quality("synthetic_bayer_rggb_1200.dng", 30.9);  // 31.54 dB measured
}

TEST(DemosaicQuality, XTransAgainstTheSourcePhotograph) {
    expect_quality("synthetic_xtrans_1200.dng", 30.8);  // 31.42 dB measured
}

}  // namespace
}  // namespace palomir::operators

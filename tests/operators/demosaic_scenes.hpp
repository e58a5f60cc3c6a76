#pragma once

// Scenes for the demosaicing tests: linear RGB pictures with known content,
// their mosaics behind a colour filter array, and the measure of a slanted
// edge after demosaicing (false colour, overshoot, steps back along the edge's
// normal), which shows maze and zipper artefacts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/pipeline/graph.hpp"
#include "raw_mosaics.hpp"

namespace palomir::testing {

struct Scene {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgb;  // three linear values a pixel, row-major
};

inline constexpr float k_edge_dark = 0.1f;
inline constexpr float k_edge_bright = 0.6f;

// A neutral edge from dark (left or top) to bright, slanted by about 6
// degrees, each pixel the average of 8 x 8 samples of the sharp edge.
inline Scene slanted_edge_scene(std::uint32_t width, std::uint32_t height, bool vertical = true) {
    Scene scene{width, height, {}};
    const double cx = width * 0.5 + 0.3;
    const double cy = height * 0.5 + 0.2;
    const double slope = 0.105;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            int bright = 0;
            for (int sy = 0; sy < 8; ++sy) {
                for (int sx = 0; sx < 8; ++sx) {
                    const double px = x + (sx + 0.5) / 8.0 - cx;
                    const double py = y + (sy + 0.5) / 8.0 - cy;
                    const double distance = vertical ? px - slope * py : py - slope * px;
                    bright += distance > 0.0 ? 1 : 0;
                }
            }
            const float v =
                k_edge_dark + (k_edge_bright - k_edge_dark) * static_cast<float>(bright) / 64.0f;
            scene.rgb.insert(scene.rgb.end(), {v, v, v});
        }
    }
    return scene;
}

// The photosite values of the scene behind `cfa` (red, green or blue of each
// pixel).
inline std::vector<float> mosaic_of(const Scene& scene, const io::CfaPattern& cfa) {
    std::vector<float> values;
    values.reserve(std::size_t{scene.width} * scene.height);
    for (std::uint32_t y = 0; y < scene.height; ++y) {
        for (std::uint32_t x = 0; x < scene.width; ++x) {
            const auto c = static_cast<std::size_t>(cfa.at(x, y));
            values.push_back(scene.rgb[(std::size_t{y} * scene.width + x) * 3 + c]);
        }
    }
    return values;
}

// What demosaicing did to a neutral slanted edge, as fractions of the step
// from dark to bright, over the pixels at least 6 from the border: the largest
// difference between a pixel's channels, the farthest a channel leaves
// [dark, bright], and the largest fall of a channel from one pixel to the next
// along the edge's normal (the scene only rises). Zipper artefacts show as
// false colour (a bilinear demosaic of a Bayer mosaic reaches 0.28), maze
// artefacts as falls.
struct EdgeReport {
    float worst_chroma = 0.0f;
    float worst_overshoot = 0.0f;
    float worst_reversal = 0.0f;
};

using DemosaicBuilder = std::function<pipeline::NodeId(pipeline::Graph&, pipeline::NodeId)>;

inline EdgeReport demosaic_edge(const io::CfaPattern& cfa, const DemosaicBuilder& build) {
    constexpr std::uint32_t width = 72;
    constexpr std::uint32_t height = 60;
    constexpr std::uint32_t margin = 6;
    constexpr float step = k_edge_bright - k_edge_dark;
    EdgeReport report;
    for (const bool vertical : {true, false}) {
        const Scene scene = slanted_edge_scene(width, height, vertical);
        OperatorRig rig;
        pipeline::Graph graph;
        const pipeline::NodeId source = rig.add_values(
            graph, mosaic_descriptor(width, height, pipeline::PixelEncoding::linear_raw, cfa),
            mosaic_of(scene, cfa));
        const pipeline::NodeId last = build(graph, source);
        const pipeline::CpuImage out = reference_render(graph, last, {0, 0, width, height});
        for (std::uint32_t y = margin; y < height - margin; ++y) {
            for (std::uint32_t x = margin; x < width - margin; ++x) {
                const float r = out.value(x, y, 0);
                const float g = out.value(x, y, 1);
                const float b = out.value(x, y, 2);
                report.worst_chroma = std::max(
                    {report.worst_chroma, std::fabs(r - g) / step, std::fabs(b - g) / step});
                for (const float v : {r, g, b}) {
                    const float outside = std::max(k_edge_dark - v, v - k_edge_bright);
                    report.worst_overshoot = std::max(report.worst_overshoot, outside / step);
                }
                const std::uint32_t nx = vertical ? x + 1 : x;
                const std::uint32_t ny = vertical ? y : y + 1;
                for (std::size_t c = 0; c < 3; ++c) {
                    const float fall = out.value(x, y, c) - out.value(nx, ny, c);
                    report.worst_reversal = std::max(report.worst_reversal, fall / step);
                }
            }
        }
    }
    return report;
}

}  // namespace palomir::testing

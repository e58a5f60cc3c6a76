#pragma once

// Mosaics for the tests of the RAW stages: colour filter arrays, descriptors
// of single-channel mosaics and gain maps.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/io/dng_profile.hpp"
#include "palomir/pipeline/image.hpp"

namespace palomir::testing {

inline io::CfaPattern cfa_of(std::uint8_t width, std::uint8_t height, const char* letters) {
    std::vector<io::CfaColor> colors;
    for (const char* c = letters; *c != '\0'; ++c) {
        switch (*c) {
            case 'R':
                colors.push_back(io::CfaColor::red);
                break;
            case 'G':
                colors.push_back(io::CfaColor::green);
                break;
            case 'B':
                colors.push_back(io::CfaColor::blue);
                break;
            case 'C':
                colors.push_back(io::CfaColor::cyan);
                break;
            default:
                colors.push_back(io::CfaColor::white);
                break;
        }
    }
    return io::CfaPattern(width, height, colors);
}

// The colour number of photosite (x, y): 0 red, 1 green, 2 blue, 3 others.
inline std::uint32_t site_colors_at(const io::CfaPattern& cfa, std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint32_t>(cfa.at(x, y));
}

inline io::CfaPattern rggb() { return cfa_of(2, 2, "RGGB"); }

// The usual X-Trans layout.
inline io::CfaPattern xtrans() {
    return cfa_of(6, 6,
                  "GGRGGB"
                  "GGBGGR"
                  "BRGRBG"
                  "GGBGGR"
                  "GGRGGB"
                  "RBGBRG");
}

// A single-channel mosaic of `encoding` behind `cfa`, peak `white`.
inline pipeline::ImageDescriptor mosaic_descriptor(std::uint32_t width, std::uint32_t height,
                                                   pipeline::PixelEncoding encoding,
                                                   io::CfaPattern cfa = rggb(),
                                                   float white = 1.0f) {
    pipeline::ImageDescriptor descriptor =
        image_descriptor(width, height, pipeline::PixelLayout::single_channel, encoding);
    descriptor.cfa = cfa;
    descriptor.white = white;
    return descriptor;
}

// A map over rows [top, bottom) and columns [left, right) with one gain per
// point of a points_v x points_h grid spread evenly over the image.
inline io::GainMap gain_map(std::uint32_t top, std::uint32_t left, std::uint32_t bottom,
                            std::uint32_t right, std::uint32_t pitch, std::uint32_t points_v,
                            std::uint32_t points_h, std::vector<float> gains) {
    io::GainMap map;
    map.top = top;
    map.left = left;
    map.bottom = bottom;
    map.right = right;
    map.row_pitch = pitch;
    map.col_pitch = pitch;
    map.points_v = points_v;
    map.points_h = points_h;
    map.spacing_v = points_v > 1 ? 1.0 / (points_v - 1) : 0.0;
    map.spacing_h = points_h > 1 ? 1.0 / (points_h - 1) : 0.0;
    map.gains = std::move(gains);
    return map;
}

}  // namespace palomir::testing

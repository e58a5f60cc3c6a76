#pragma once

// Aligning one frame onto a reference frame: a homography and a brightness
// offset estimated between two small luminance renditions, coarse to fine.
//
// Coordinates: pixel (column x, row y) covers [x, x + 1) x [y, y + 1), its
// centre is (x + 0.5, y + 0.5). Everything here runs on the caller's thread and
// keeps nothing between calls; results are plain values.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::merge::detail {

// One frame as alignment sees it.
struct FrameLuminance {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Base-2 logarithm of each pixel's luminance, row by row.
    std::vector<float> values;
    // 1 where the pixel may be compared (fully covered, bright enough, not
    // clipped), 0 elsewhere; one byte a pixel.
    std::vector<std::uint8_t> usable;
};

struct Alignment {
    // Maps the frame's continuous pixel coordinates to the reference's.
    color::Matrix3 homography = color::Matrix3::identity();
    // Base-2 log units added to the frame's values to match the reference's;
    // 2^offset is the frame's brightness gain.
    double offset = 0;
    // Root mean square difference over the pixels compared in the last step.
    double residual = 0;
    // Share of the reference's usable pixels compared in the last step, 0 to 1.
    double overlap = 0;
};

// The FrameLuminance of a rendition of four floats a pixel (red, green, blue,
// coverage; linear light), row by row. A pixel is usable when its coverage is
// above 0.999, its Rec. 2020 luminance is at least `floor` and each of red,
// green and blue is below `clip`; values are log2(max(luminance, floor / 4)).
// Contract: samples holds 4 x width x height floats.
FrameLuminance frame_luminance(std::span<const float> samples, std::uint32_t width,
                               std::uint32_t height, float floor, float clip);

// Aligns `frame` onto `reference`. `start`, when given, is a first guess in the
// convention of Alignment::homography; without it the frames start centre on
// centre at the same width. Fails with invalid_argument (details "argument" and
// "reason") when `start` cannot be inverted, when too few pixels can be
// compared, when the frames share less than a tenth of the reference's usable
// pixels or when the result degenerates; with cancelled when `stop` is
// requested (looked at before every Gauss-Newton step).
// Contract: each picture holds width x height values and usable flags.
Result<Alignment> align_frames(const FrameLuminance& reference, const FrameLuminance& frame,
                               std::stop_token stop, const std::optional<color::Matrix3>& start);

}  // namespace palomir::merge::detail

#pragma once

// How the demosaicing stages read their inputs: through a window centred on
// the output pixel, asked for the sample at an offset (dx, dy) and a channel.
// Two kinds share every stage's arithmetic:
// - DirectWindow: the whole neighbourhood lies inside the image and inside the
//   memory that holds it, so a read is one indexed load (kernels use it for
//   the interior of the image, where it lets the compiler vectorise a row);
// - MirroredWindow: coordinates outside the image are reflected about an axis
//   near each edge before the plane is read, so pixels near the border follow
//   the same rules as all others.
//
// Pure values over caller memory; any thread.

#include <cstddef>
#include <cstdint>

namespace palomir::kernels {

// The neighbourhood of a centre in memory: `pixel` floats from one pixel to
// the next, `row` floats from one row to the next.
struct DirectWindow {
    const float* centre;
    std::ptrdiff_t row;
    std::ptrdiff_t pixel;

    float operator()(std::int32_t dx, std::int32_t dy, std::int32_t channel = 0) const {
        return centre[dy * row + dx * pixel + channel];
    }
};

// The mirror axes of an image of width x height: a column x < 0 is read at
// 2 * left - x and a column x >= width at 2 * right - x; rows likewise with top
// and bottom. Reflection about the edge pixel has left = top = 0, right =
// width - 1 and bottom = height - 1.
struct MirrorAxes {
    std::int64_t width;
    std::int64_t height;
    std::int64_t left;
    std::int64_t right;
    std::int64_t top;
    std::int64_t bottom;

    std::int64_t column(std::int64_t x) const {
        return x < 0 ? 2 * left - x : x >= width ? 2 * right - x : x;
    }
    std::int64_t row(std::int64_t y) const {
        return y < 0 ? 2 * top - y : y >= height ? 2 * bottom - y : y;
    }
};

// How far a stage reads an input from the centre: `x` columns either side
// and `y` rows above and below. A stage that reads along one axis only
// reaches 0 along the other, so that the rows or columns it never reads
// are neither asked of the stages before it nor computed by them.
struct WindowReach {
    std::int32_t x = 0;
    std::int32_t y = 0;

    constexpr WindowReach() = default;
    constexpr WindowReach(std::int32_t both) : x(both), y(both) {}
    constexpr WindowReach(std::int32_t across, std::int32_t down) : x(across), y(down) {}

    friend constexpr bool operator==(WindowReach, WindowReach) = default;
};

inline MirrorAxes edge_axes(std::uint32_t width, std::uint32_t height) {
    return {width, height, 0, std::int64_t{width} - 1, 0, std::int64_t{height} - 1};
}

// The window of pixel (x, y) of a plane read at image coordinates through
// `plane.value(x, y, channel)`.
template <typename Plane>
struct MirroredWindow {
    const Plane* plane;
    const MirrorAxes* axes;
    std::int64_t x;
    std::int64_t y;

    float operator()(std::int32_t dx, std::int32_t dy, std::int32_t channel = 0) const {
        return plane->value(axes->column(x + dx), axes->row(y + dy), channel);
    }
};

}  // namespace palomir::kernels

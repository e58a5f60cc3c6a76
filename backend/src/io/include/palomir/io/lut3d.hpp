#pragma once

// A colour lookup table as read from a file: three curves or a cube. A plain
// value, owned by whoever holds it and movable between threads; it enforces no
// invariant itself, the reader that fills it does.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace palomir::io {

struct Lut3D {
    // 1 for three curves (a one-dimensional table), 3 for a cube.
    std::uint32_t dimension = 0;
    // Entries along each axis.
    std::uint32_t size = 0;
    // The input values (red, green, blue) that map to the first and to the last
    // entry; each maximum lies above its minimum.
    std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};
    // Three floats (red, green, blue output) per entry: `size` entries for
    // curves, `size` cubed for a cube, red input index fastest, then green, then
    // blue.
    std::vector<float> values;
    // The file's title; empty when it has none.
    std::string title;
};

}  // namespace palomir::io

#pragma once

// The picture frame's mark: a picture compiled into the library, decoded
// once per process on first use (thread-safe) and only read afterwards.
// Internal to the io module.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace palomir::io::detail {

struct FrameMark {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The picture: red, green, blue and alpha a pixel, linear Rec. 2020,
    // alpha premultiplied, rows from the top.
    std::vector<float> rgba;
    // From the alpha: below 10 % nothing, the rest stretched to 0..255; the
    // clip mask the white tone fills with its colour.
    std::vector<std::uint8_t> paint;
    // The first column where `paint` is not 0, over the width.
    double left = 0.0;
    // The centre of the brightest column of the picture's top, over the
    // width; the name is placed from it.
    double light = 0.5;
};

// The PNG bytes compiled in.
std::span<const std::byte> frame_mark_png();

// Contract: the compiled-in bytes are a picture ("the mark compiled in is a
// picture").
const FrameMark& mark();

}  // namespace palomir::io::detail

/*
 * Defines the eight image orientations in two forms that must agree: as an axis swap with flips
 * for whole pixels, and as formulas on points given as fractions of the image size. mapping_of
 * goes from the oriented image back to the stored one: swap the axes first, then flip along the
 * stored axes. unoriented_point does the same on fractions, and oriented_point is its inverse. A
 * change to one of the three switches therefore needs the matching change in the other two.
 */
#include "palomir/operators/orientation.hpp"

#include "palomir/foundation/check.hpp"

namespace palomir::operators {

namespace {

bool valid(io::Orientation orientation) {
    const auto value = static_cast<std::uint8_t>(orientation);
    return value >= 1 && value <= 8;
}

void check_orientation(io::Orientation orientation) {
    PALOMIR_CHECK(valid(orientation), "invalid io::Orientation value");
}

}  // namespace

Mapping mapping_of(io::Orientation orientation) {
    switch (orientation) {
        case io::Orientation::upright:
            return {false, false, false};
        case io::Orientation::mirrored_left_right:
            return {false, true, false};
        case io::Orientation::half_turn:
            return {false, true, true};
        case io::Orientation::mirrored_top_bottom:
            return {false, false, true};
        case io::Orientation::transposed:
            return {true, false, false};
        // The top left pixel of the turned image is the bottom left one of the stored image, so
        // after the swap only the stored y axis is flipped.
        case io::Orientation::quarter_clockwise:
            return {true, false, true};
        case io::Orientation::transversed:
            return {true, true, true};
        case io::Orientation::quarter_anticlockwise:
            return {true, true, false};
    }
    // Reached just for a value that is none of the enumerators, such as a number cast to the enum;
    // the check then reports it.
    check_orientation(orientation);
    return {};
}

// The swap decides alone, as flips keep the size: 6000 x 4000 becomes 4000 x 6000 for the two
// quarter turns, transposed and transversed.
pipeline::ImageSize oriented_size(pipeline::ImageSize size, io::Orientation orientation) {
    if (mapping_of(orientation).swap_axes) return {size.height, size.width};
    return size;
}

FractionPoint oriented_point(io::Orientation orientation, FractionPoint p) {
    switch (orientation) {
        case io::Orientation::upright:
            return {p.x, p.y};
        case io::Orientation::mirrored_left_right:
            return {1.0 - p.x, p.y};
        case io::Orientation::half_turn:
            return {1.0 - p.x, 1.0 - p.y};
        case io::Orientation::mirrored_top_bottom:
            return {p.x, 1.0 - p.y};
        case io::Orientation::transposed:
            return {p.y, p.x};
        case io::Orientation::quarter_clockwise:
            // The stored corner (0, 0) goes to (1, 0), the top right. unoriented_point takes (1,
            // 0) back to (0, 1 - 1) = (0, 0).
            return {1.0 - p.y, p.x};
        case io::Orientation::transversed:
            return {1.0 - p.y, 1.0 - p.x};
        case io::Orientation::quarter_anticlockwise:
            return {p.y, 1.0 - p.x};
    }
    check_orientation(orientation);
    return p;
}

// Six of the orientations are their own inverse and share their formula with oriented_point. The
// two quarter turns are not, so each uses the formula that oriented_point has for the other.
FractionPoint unoriented_point(io::Orientation orientation, FractionPoint p) {
    switch (orientation) {
        case io::Orientation::upright:
            return {p.x, p.y};
        case io::Orientation::mirrored_left_right:
            return {1.0 - p.x, p.y};
        case io::Orientation::half_turn:
            return {1.0 - p.x, 1.0 - p.y};
        case io::Orientation::mirrored_top_bottom:
            return {p.x, 1.0 - p.y};
        case io::Orientation::transposed:
            return {p.y, p.x};
        case io::Orientation::quarter_clockwise:
            return {p.y, 1.0 - p.x};
        case io::Orientation::transversed:
            return {1.0 - p.y, 1.0 - p.x};
        case io::Orientation::quarter_anticlockwise:
            return {1.0 - p.y, p.x};
    }
    check_orientation(orientation);
    return p;
}

}  // namespace palomir::operators

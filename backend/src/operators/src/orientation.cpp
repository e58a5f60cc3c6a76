/*
 * Maps a point of the oriented picture back to the stored one, in fractions of width and height,
 * so no pixel size is needed.
 */
#include "palomir/operators/orientation.hpp"

#include "palomir/foundation/check.hpp"

namespace palomir::operators {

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
        // Undoes the clockwise turn: the oriented top-left corner (0, 0) comes from the stored
        // bottom-left corner (0, 1).
        case io::Orientation::quarter_clockwise:
            return {p.y, 1.0 - p.x};
        case io::Orientation::transversed:
            return {1.0 - p.y, 1.0 - p.x};
        case io::Orientation::quarter_anticlockwise:
            return {1.0 - p.y, p.x};
    }
    // Reached only by a value outside the enumerators above, such as a bad cast.
    PALOMIR_CHECK(false, "invalid io::Orientation value");
    return p;
}

}  // namespace palomir::operators

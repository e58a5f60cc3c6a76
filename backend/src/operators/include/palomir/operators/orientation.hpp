#pragma once

// Points of a photo in fractions of its width and height (0 to 1 on each
// axis), carried between the stored (unrotated) photo and the upright photo
// that its orientation shows.
//
// Pure functions; any thread.

#include "palomir/io/raw_metadata.hpp"

namespace palomir::operators {

struct FractionPoint {
    double x = 0.0;
    double y = 0.0;
};

// The stored photo's point that the upright photo shows at `point`.
// Contract: an orientation from 1 to 8.
FractionPoint unoriented_point(io::Orientation orientation, FractionPoint point);

}  // namespace palomir::operators

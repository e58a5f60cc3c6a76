#pragma once

// A point of an image in pixels, (0, 0) at the top-left corner of the first
// pixel: what the lens geometry, the warp and the brush colours all speak.
//
// A plain value: any thread.

namespace palomir::operators {

struct ImagePoint {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

}  // namespace palomir::operators

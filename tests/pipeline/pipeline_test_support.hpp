#pragma once

// Helpers of the pipeline tests: readable regions in failure messages and the
// pattern of a contract report for death tests.

#include <ostream>
#include <string>
#include <string_view>

#include "death_pattern.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

inline void PrintTo(const PixelRegion& r, std::ostream* out) {
    *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

inline void PrintTo(const ImageSize& s, std::ostream* out) { *out << s.width << "x" << s.height; }

}  // namespace palomir::pipeline

// contract_report() comes from the shared test support.

#pragma once

// The two lenses that can narrow the library: the map (an area) and the timeline
// (a span of camera-clock time). Their numbers are fixed: map 0, timeline 1.

#include <cstdint>
#include <set>

namespace palomir::library {

struct LibraryLens {
    enum class Kind : std::uint8_t { map = 0, timeline = 1 };
    using Kinds = std::set<Kind>;
};

}  // namespace palomir::library

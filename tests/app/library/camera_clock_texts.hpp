#pragma once

// The camera-clock seconds of a text that must read, for the tests of the
// timeline and the lenses; one definition, so that test files compiled
// several to a unit do not collide.

#include <cstdint>

#include "palomir/library/camera_clock.hpp"

namespace palomir::library::testing {

inline std::int64_t clockOf(const char* text) { return *CameraClock::seconds(text); }

}  // namespace palomir::library::testing

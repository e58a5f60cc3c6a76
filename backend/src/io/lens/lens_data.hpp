#pragma once

// Helpers that the readers of recorded lens data share. Internal to this
// module; free functions without state, any thread.

#include <optional>

#include "palomir/io/lens_correction.hpp"

namespace palomir::io::detail {

// Nothing for a profile whose values are all exactly 1, or that has none: such
// a profile corrects nothing. Otherwise the profile unchanged.
std::optional<RadialProfile> unless_identity(std::optional<RadialProfile> profile);

// Nothing when all four profiles of the correction are absent.
std::optional<LensCorrection> unless_empty(LensCorrection correction);

}  // namespace palomir::io::detail

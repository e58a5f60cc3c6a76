#pragma once

// The merge's working folder in the thumbnail root, where the frames of a
// merge being made are kept.

#include <string_view>

namespace palomir::service::detail {

inline constexpr std::string_view k_scratch_folder = "merge-scratch";

}  // namespace palomir::service::detail

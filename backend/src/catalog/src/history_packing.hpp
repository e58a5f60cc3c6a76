#pragma once

// The packing of one history value, shared by the writer of history rows and
// the trimming that packs kept rows again.

#include <cstddef>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// One Zstandard frame of `text` (with its size and a checksum) against `base`
// (empty: none). INTERNAL "a history entry cannot be compressed" on failure.
Result<std::vector<std::byte>> pack(std::string_view text, std::string_view base);

}  // namespace palomir::catalog::detail

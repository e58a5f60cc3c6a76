#pragma once

// The packed form of a stored lens profile file: one Zstandard frame, made in
// one shot at level 9, whose header records the content size.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// INTERNAL "a lens profile cannot be compressed" with Zstandard's reason.
Result<std::vector<std::byte>> pack_lens_profile(std::span<const std::byte> file);

// The file of a packed blob. Only a frame that records a content size of at
// most 16 MiB (the largest profile the reader takes) is unpacked, into a
// buffer of exactly that size; anything else fails with
// unreadable_lens_profile.
Result<std::vector<std::byte>> unpack_lens_profile(std::span<const std::byte> blob,
                                                   std::string_view id);

// INTERNAL "the stored lens profile cannot be read: <reason>" with the details
// "id" and "reason".
Error unreadable_lens_profile(std::string_view id, std::string_view reason);

}  // namespace palomir::catalog::detail

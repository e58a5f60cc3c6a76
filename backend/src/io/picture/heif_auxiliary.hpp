#pragma once

// An image item of a HEIF file turned into an auxiliary picture of another:
// libheif 1.15 writes every encoded picture as an image of its own and has no
// call that ties one to another, so the boxes it wrote are edited. Internal
// to the io module; pure functions, any thread.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::io::detail {

// The file with item `auxiliary` hidden, referring to `primary` by an 'auxl'
// reference, and given an 'auxC' property of `type`; the offsets of the
// 'iloc' box that point past the grown 'meta' box moved with it. Errors:
// internal "the HEIF file's boxes cannot be edited" with a reason, when the
// file is not laid out as libheif writes files.
Result<std::vector<std::uint8_t>> attach_auxiliary_picture(std::span<const std::uint8_t> file,
                                                           std::uint32_t auxiliary,
                                                           std::uint32_t primary,
                                                           std::string_view type);

}  // namespace palomir::io::detail

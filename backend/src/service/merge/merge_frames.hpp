#pragma once

// What previews and merge jobs share: the frames of a merge gathered from the
// catalog, and the software text of every merged file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/merge/merge.hpp"

namespace palomir::service::detail {

// Written into every merged DNG.
std::string merge_software();

// The frames to merge.
struct GatheredFrames {
    std::vector<merge::Frame> frames;
    // The largest width or height the frames' photos record; 0 when none does.
    std::uint32_t largest = 0;
};

// Each version's photo file, edit document and library definitions, in order.
// Errors: the first failing version's, with the detail "version_id".
Result<GatheredFrames> gather_frames(catalog::Catalog& catalog,
                                     std::span<const std::int64_t> version_ids);

}  // namespace palomir::service::detail
